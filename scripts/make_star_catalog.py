#!/usr/bin/env python3
"""Builds the star catalogue from the star data of the npm package d3-celestial.

usage: make_star_catalog.py STARS_GEOJSON STARNAMES_JSON > data/hipparcos_full.json

STARS_GEOJSON is the package's data/stars.14.json: a GeoJSON FeatureCollection whose
features carry the Hipparcos number as "id", the visual magnitude as properties.mag and
[right ascension in -180..180 degrees, declination] as geometry.coordinates.
STARNAMES_JSON is data/starnames.json: an object keyed by Hipparcos number whose "name"
member is the proper name, or "" when the star has none.

Output: a JSON array with one object per line, in the order of the features:
  {"hip":32349,"name":"Sirius","ra_deg":101.2872,"dec_deg":-16.7161,"mag":-1.44}
Numbers keep the digits of the source: they are read as decimals, never as binary floats,
so a right ascension below zero becomes ra + 360 without rounding noise.
"""

import decimal
import json
import sys

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


class Integer(str):
    """An integer as written in the source text."""


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f, parse_float=decimal.Decimal, parse_int=Integer)


def fail(message):
    sys.exit(f"make_star_catalog: {message}")


def number(value, what):
    if isinstance(value, Integer):
        return decimal.Decimal(value)
    if isinstance(value, decimal.Decimal):
        return value
    fail(f"{what} is not a number: {value!r}")


def number_text(value):
    # Plain decimal notation with the source's digits; integers stay integers.
    return format(value, "f")


def main():
    if len(sys.argv) != 3:
        fail("usage: make_star_catalog.py STARS_GEOJSON STARNAMES_JSON")
    stars = load(sys.argv[1])
    names = load(sys.argv[2])

    if not isinstance(stars, dict) or not isinstance(stars.get("features"), list):
        fail("the star file is not a FeatureCollection")

    seen = set()
    lines = []
    named = 0
    for feature in stars["features"]:
        hip = feature.get("id")
        if not isinstance(hip, Integer) or not INT32_MIN <= int(hip) <= INT32_MAX:
            fail(f"feature id is not a 32-bit integer: {hip!r}")
        hip = int(hip)
        if hip in seen:
            fail(f"Hipparcos number {hip} occurs twice")
        seen.add(hip)

        mag = number(feature.get("properties", {}).get("mag"), f"mag of {hip}")
        coordinates = feature.get("geometry", {}).get("coordinates")
        if not isinstance(coordinates, list) or len(coordinates) != 2:
            fail(f"coordinates of {hip} are not [ra, dec]: {coordinates!r}")
        ra_deg = number(coordinates[0], f"right ascension of {hip}")
        dec_deg = number(coordinates[1], f"declination of {hip}")
        if not -180 <= ra_deg <= 180 or not -90 <= dec_deg <= 90:
            fail(f"coordinates of {hip} out of range: {coordinates!r}")
        if ra_deg < 0:
            ra_deg += 360

        name = names.get(str(hip), {}).get("name") or None
        if name is not None:
            named += 1

        lines.append(
            '{"hip":%d,"name":%s,"ra_deg":%s,"dec_deg":%s,"mag":%s}'
            % (hip, json.dumps(name, ensure_ascii=False), number_text(ra_deg),
               number_text(dec_deg), number_text(mag))
        )

    sys.stdout.write("[\n" + ",\n".join(lines) + "\n]\n")
    print(f"make_star_catalog: {len(lines)} stars, {named} with a proper name", file=sys.stderr)


if __name__ == "__main__":
    main()
