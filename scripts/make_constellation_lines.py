#!/usr/bin/env python3
"""Builds the page's constellation lines from the npm package d3-celestial.

usage: make_constellation_lines.py CONSTELLATIONS_LINES_JSON > static/constellation-lines.json

CONSTELLATIONS_LINES_JSON is the package's data/constellations.lines.json: a GeoJSON
FeatureCollection with one feature per constellation (its abbreviation as "id") whose
MultiLineString geometry holds the stick figure as lines of [right ascension in
-180..180 degrees, declination] (J2000).

Output: one JSON object, {"source": ..., "licence": ..., "lines": [[ra, dec, ra, dec, ...], ...]},
each line a flat list of right ascensions (0 to below 360) and declinations in degrees,
rounded to 0.01 degree (well under a pixel of the chart), in the order of the source.
"""

import json
import sys


def fail(message):
    sys.exit(f"make_constellation_lines: {message}")


def main():
    if len(sys.argv) != 2:
        fail("usage: make_constellation_lines.py CONSTELLATIONS_LINES_JSON")
    with open(sys.argv[1], encoding="utf-8") as f:
        source = json.load(f)
    lines = []
    for feature in source.get("features", []):
        geometry = feature.get("geometry") or {}
        if geometry.get("type") != "MultiLineString":
            fail(f"{feature.get('id')}: geometry is not a MultiLineString")
        for line in geometry["coordinates"]:
            if len(line) < 2:
                fail(f"{feature.get('id')}: a line with fewer than two points")
            flat = []
            for ra, dec in line:
                if not (-180 <= ra <= 180 and -90 <= dec <= 90):
                    fail(f"{feature.get('id')}: point out of range: {ra}, {dec}")
                flat += [round(ra + 360 if ra < 0 else ra, 2) % 360, round(dec, 2)]
            lines.append(flat)
    if not lines:
        fail("no lines")
    document = {
        "source": "d3-celestial 0.7.35, data/constellations.lines.json (npm)",
        "licence": "BSD-3-Clause, copyright (c) 2015 Olaf Frohn",
        "lines": lines,
    }
    json.dump(document, sys.stdout, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
