#!/usr/bin/python3
"""The almanac's rise, transit, set and twilight times against astropy.

Runs build/bench/ambrelis_almanac_times for five observers (65 N, a northern mid-latitude, the
equator, a southern mid-latitude, 65 S) on UTC dates from 1990 to 2100, every STEP days, and finds
the same events with astropy (Debian's python3-astropy, its built-in ephemeris, no IERS download,
UT1-UTC taken as 0, no refraction: the same standard altitudes). Reference events: altitudes on a
10-minute grid of each UTC day, each change of sign bisected with astropy down to 0.05 s; the
transit is the upward passage of the hour angle (HADec frame) through 0.

Prints, per observer and in all: events compared, the largest and the median difference (seconds),
events found by one side only, and "all_day" disagreements; the worst cases are listed. Exit status
1 when an event differs by more than LIMIT seconds (default 60) or the sides disagree.

    /usr/bin/python3 bench/peers/almanac_vs_astropy.py [--step 97] [--limit 60] [--binary build/bench/ambrelis_almanac_times]
"""

import argparse
import json
import subprocess
import sys
import warnings

import numpy as np
from astropy import units as u
from astropy.coordinates import AltAz, EarthLocation, HADec, get_body, solar_system_ephemeris
from astropy.time import Time
from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.auto_max_age = None
warnings.simplefilter("ignore")

OBSERVERS = [
    ("65N", 65.0, 25.5, 0.0),
    ("40N", 40.0, -105.3, 1600.0),
    ("equator", 0.0, 36.8, 1700.0),
    ("34S", -33.9, 151.2, 50.0),
    ("65S", -65.0, -64.0, 0.0),
]
BODIES = ["sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn"]
NAMES = {"sun": "sun", "moon": "moon", "mercury": "Mercury", "venus": "Venus", "mars": "Mars",
         "jupiter": "Jupiter", "saturn": "Saturn"}
TWILIGHTS = {"civil": -6.0, "nautical": -12.0, "astronomical": -18.0}
SUN_STANDARD_DEG = -0.8333
PLANET_STANDARD_DEG = -0.5667
EARTH_RADIUS_KM = 6378.137
FIRST_DAY = 7305   # 1990-01-01
LAST_DAY = 47846   # 2100-12-31
UNIX_EPOCH_JD = 2440587.5
STEP_MINUTES = 10


def times_of(jd):
    t = Time(jd, format="jd", scale="utc")
    t.delta_ut1_utc = np.zeros(np.shape(jd))
    return t


def altitude_deg(body, location, jd, above_standard):
    """The altitude (degrees) above the body's standard altitude (or the raw altitude)."""
    t = times_of(jd)
    c = get_body(body, t, location).transform_to(AltAz(obstime=t, location=location, pressure=0 * u.hPa))
    alt = c.alt.deg
    if not above_standard:
        return alt
    if body == "moon":
        parallax_deg = np.degrees(np.arcsin(EARTH_RADIUS_KM / get_body("moon", t).distance.km))
        return alt - (0.7275 * parallax_deg + PLANET_STANDARD_DEG)
    return alt - (SUN_STANDARD_DEG if body == "sun" else PLANET_STANDARD_DEG)


def hour_angle_deg(body, location, jd):
    t = times_of(jd)
    c = get_body(body, t, location).transform_to(HADec(obstime=t, location=location, pressure=0 * u.hPa))
    return (c.ha.deg + 180.0) % 360.0 - 180.0


def crossings(f, jd_grid, values, upward_only=False):
    """Per day row: [(jd, upward)] for each change of sign, bisected (vectorised) to 0.05 s."""
    rows, cols = values.shape
    sign = values > 0
    change = sign[:, :-1] != sign[:, 1:]
    r, c = np.nonzero(change)
    up = sign[r, c + 1]
    if upward_only:
        r, c, up = r[up], c[up], up[up]
    a = jd_grid[r, c].copy()
    b = jd_grid[r, c + 1].copy()
    fa = values[r, c].copy()
    while len(a) and np.max(b - a) > 0.05 / 86400:
        m = 0.5 * (a + b)
        fm = f(m)
        same = (fm > 0) == (fa > 0)
        a = np.where(same, m, a)
        fa = np.where(same, fm, fa)
        b = np.where(same, b, m)
    found = [[] for _ in range(rows)]
    for row, jd, upward in zip(r, 0.5 * (a + b), up):
        found[row].append((jd, bool(upward)))
    return found


def first(events, upward):
    for jd, up in events:
        if up == upward:
            return jd
    return None


def reference(location, days):
    offsets = np.arange(0, 1440 + STEP_MINUTES, STEP_MINUTES) / 1440.0
    jd_grid = (UNIX_EPOCH_JD + days)[:, None] + offsets[None, :]
    flat = jd_grid.ravel()
    out = [dict() for _ in days]
    sun_raw = None
    with solar_system_ephemeris.set("builtin"):
        for body in BODIES:
            above = altitude_deg(body, location, flat, True).reshape(jd_grid.shape)
            if body == "sun":
                sun_raw = above + SUN_STANDARD_DEG
            found = crossings(lambda jd: altitude_deg(body, location, jd, True), jd_grid, above)
            ha = hour_angle_deg(body, location, flat).reshape(jd_grid.shape)
            transits = crossings(lambda jd: hour_angle_deg(body, location, jd), jd_grid, ha, upward_only=True)
            for i in range(len(days)):
                out[i][NAMES[body]] = {
                    "rise": first(found[i], True), "set": first(found[i], False),
                    "transit": transits[i][0][0] if transits[i] else None,
                    "all_day": None if found[i] else ("above" if above[i, 0] > 0 else "below")}
            for name, depth in TWILIGHTS.items():
                if body != "sun":
                    continue
                found_t = crossings(lambda jd: altitude_deg("sun", location, jd, False) - depth, jd_grid,
                                    sun_raw - depth)
                for i in range(len(days)):
                    out[i][name] = {"begin": first(found_t[i], True), "end": first(found_t[i], False),
                                    "all_day": None if found_t[i] else ("above" if sun_raw[i, 0] > depth else "below")}
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--step", type=int, default=97, help="days between the dates compared")
    parser.add_argument("--limit", type=float, default=60.0, help="largest difference allowed, seconds")
    parser.add_argument("--binary", default="build/bench/ambrelis_almanac_times")
    args = parser.parse_args()

    all_diffs = []
    failures = 0
    worst = []
    for label, lat, lon, elev in OBSERVERS:
        ours_text = subprocess.run([args.binary, str(lat), str(lon), str(elev), str(FIRST_DAY), str(LAST_DAY),
                                    str(args.step)], check=True, capture_output=True, text=True).stdout
        ours = [json.loads(line) for line in ours_text.splitlines()]
        days = np.array([o["day"] for o in ours], dtype=float)
        location = EarthLocation.from_geodetic(lon * u.deg, lat * u.deg, elev * u.m)
        ref = reference(location, days)
        diffs = []
        one_sided = 0
        all_day_disagree = 0
        for o, r in zip(ours, ref):
            for group, events in r.items():
                for key, value in events.items():
                    mine = o[group][key]
                    if key == "all_day":
                        if mine != value:
                            all_day_disagree += 1
                            worst.append((float("inf"), label, o["day"], group, key, mine, value))
                        continue
                    if (mine is None) != (value is None):
                        one_sided += 1
                        worst.append((float("inf"), label, o["day"], group, key, mine, value))
                        continue
                    if mine is None:
                        continue
                    d = abs(mine - value) * 86400.0
                    diffs.append(d)
                    worst.append((d, label, o["day"], group, key, mine, value))
        diffs = np.array(diffs)
        all_diffs.extend(diffs)
        failures += one_sided + all_day_disagree + int(np.sum(diffs > args.limit))
        print(f"{label:8s} dates {len(ours):4d}  events {len(diffs):6d}  max {diffs.max():7.2f} s  "
              f"median {np.median(diffs):5.2f} s  over {args.limit:.0f} s {int(np.sum(diffs > args.limit))}  "
              f"one side only {one_sided}  all_day disagreements {all_day_disagree}", flush=True)
    all_diffs = np.array(all_diffs)
    print(f"{'all':8s} events {len(all_diffs)}  max {all_diffs.max():.2f} s  median {np.median(all_diffs):.2f} s  "
          f"95th percentile {np.percentile(all_diffs, 95):.2f} s")
    worst.sort(key=lambda w: -w[0])
    print("worst:")
    for w in worst[:12]:
        print("  ", w)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
