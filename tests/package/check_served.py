#!/usr/bin/env python3
"""Checks what an installed server serves on a loopback port: the page, the health answer, a sky with
stars from the installed catalogue and satellites from the element sets it was given, and passes.

    check_served.py PORT STATIC_DIR SATELLITE_COUNT

Waits up to 60 s for the first sky that holds every satellite (the server answers 503 until its
first snapshot, and the element sets arrive a moment after start). Exit status 0 when all is right;
otherwise 1 with what was wrong on standard error.
"""
import json
import pathlib
import sys
import time
import urllib.error
import urllib.request

# Straight to the loopback address, never through a proxy of the environment.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def get(port, path):
    try:
        with OPENER.open(f"http://127.0.0.1:{port}{path}", timeout=10) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def main():
    port, static_dir, satellite_count = int(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3])
    failures = []

    status, headers, body = get(port, "/")
    if status != 200 or body != (static_dir / "index.html").read_bytes():
        failures.append(f"GET / answered {status} with {len(body)} bytes, not the installed index.html")
    if headers.get("cache-control") != "no-cache":
        failures.append(f"GET / cache-control is {headers.get('cache-control')!r}")

    status, _, body = get(port, "/api/v1/health")
    health = json.loads(body) if status == 200 else {}
    if health.get("service") != "ambrelis-pi-kiosk" or health.get("status") != "ok":
        failures.append(f"GET /api/v1/health answered {status}: {body[:200]!r}")

    sky = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        status, _, body = get(port, "/api/v1/sky")
        if status == 200:
            sky = json.loads(body)
            if sky["tle_count"] == satellite_count:
                break
        time.sleep(0.5)
    if sky is None:
        failures.append("GET /api/v1/sky never answered 200")
    else:
        if sky["tle_count"] != satellite_count:
            failures.append(f"the sky holds {sky['tle_count']} element sets, not {satellite_count}")
        # Dozens of stars are always above the horizon: none means the catalogue was not found.
        if len(sky["stars"]) == 0:
            failures.append("the sky lists no star: the installed star catalogue was not read")
        # The installed configuration names the default observer.
        if sky["observer"]["name"] != "Atlanta, GA":
            failures.append(f"the sky's observer is {sky['observer']!r}")

    # The passes of the first satellite named ISS: predicted on the compute pool.
    status, _, body = get(port, "/api/v1/passes/iss?days=1")
    if status != 200 or not isinstance(json.loads(body), (list, dict)):
        failures.append(f"GET /api/v1/passes/iss answered {status}: {body[:200]!r}")

    for failure in failures:
        print(f"check_served: {failure}", file=sys.stderr)
    if not failures:
        print(f"check_served: page, health, sky ({len(sky['stars'])} stars, {sky['tle_count']} element sets) "
              f"and passes served on port {port}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
