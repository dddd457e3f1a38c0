"""Times Skyfield's EarthSatellite.find_events for the ISS over Atlanta, the window that
ambrelis_sgp4_bench predicts: from the set's epoch (truncated to the whole second) for DAYS days,
horizon at altitude 0. Prints one JSON object with the timing and the events found.

Skyfield keeps its own time scales (UTC for the input, TT internally, UT1 from its built-in
tables for the Earth's rotation) where ambrelis uses the UTC Julian date everywhere, so pass
times can differ by a second or so; only the timing is compared.

    /usr/bin/python3 skyfield_passes.py <path to active.tle> [DAYS]
"""
import json
import statistics
import sys
import time

import skyfield
from skyfield.api import EarthSatellite, load, wgs84


def read_set(path, name):
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip() for line in f if line.strip()]
    for i in range(0, len(lines) - 2, 3):
        if lines[i] == name:
            return lines[i + 1], lines[i + 2]
    raise SystemExit(f"no set named {name}")


def main():
    path = sys.argv[1]
    days = float(sys.argv[2]) if len(sys.argv) > 2 else 14.0
    ts = load.timescale(builtin=True)
    line1, line2 = read_set(path, "ISS (ZARYA)")
    satellite = EarthSatellite(line1, line2, "ISS (ZARYA)", ts)
    atlanta = wgs84.latlon(33.749, -84.388, elevation_m=320.0)

    epoch = satellite.epoch.utc
    start = ts.utc(int(epoch.year), int(epoch.month), int(epoch.day), int(epoch.hour), int(epoch.minute),
                   int(epoch.second))
    end = ts.utc(int(epoch.year), int(epoch.month), int(epoch.day), int(epoch.hour), int(epoch.minute),
                 int(epoch.second) + days * 86400.0)

    # Process CPU time (the figure used for the ratios, steady on a shared machine) and wall-clock time.
    cpu_runs, wall_runs = [], []
    for _ in range(5):
        cpu0, wall0 = time.process_time(), time.perf_counter()
        times, events = satellite.find_events(atlanta, start, end, altitude_degrees=0.0)
        wall_runs.append(time.perf_counter() - wall0)
        cpu_runs.append(time.process_time() - cpu0)

    listed = [(t.utc_strftime("%Y-%m-%dT%H:%M:%SZ"), int(e)) for t, e in zip(times, events)]
    print(json.dumps({
        "peer": "skyfield",
        "version": skyfield.__version__,
        "python": sys.version.split()[0],
        "days": days,
        "find_events_cpu_best_ms": min(cpu_runs) * 1e3,
        "find_events_cpu_median_ms": statistics.median(cpu_runs) * 1e3,
        "find_events_wall_best_ms": min(wall_runs) * 1e3,
        "rises": sum(1 for _, e in listed if e == 0),
        "sets": sum(1 for _, e in listed if e == 2),
        "events": listed,
    }))


if __name__ == "__main__":
    main()
