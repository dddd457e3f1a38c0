#!/usr/bin/python3
"""Recomputes, independently of the C++ core, whether each predicted pass can be seen by eye and
when, and compares with predict_pass_details.

The passes (rise and set instants, visible flag and span) come from
`ambrelis_sgp4_bench --print-pass-details`. Along each pass this script propagates the element set
again with the sgp4 package (Debian's python3-sgp4, WGS-84), takes the Sun from ERFA
(python3-erfa: the Earth's barycentric ephemeris epv00, precession-nutation pnm80 and the
equation of the equinoxes into TEME), samples every 2 s (0.2 s in the first and last 10 s) and
bisects each change to 0.05 s, and decides with a shadow cone written out here: a
satellite is visible while it is sunlit (outside the umbra and the penumbra), at or above the
minimum altitude, and the Sun stands below -6 degrees at the observer.

Conventions kept as the product has them, so that only the computations differ: the UTC Julian
date serves as UT1 for the Earth's rotation (GMST, IAU 1982, no equation of the equinoxes between
TEME and the Earth-fixed frame), minutes since epoch are counted from the epoch with its
sub-second part dropped, the Earth for the shadow is a sphere of 6378.137 km and the Sun one of
696,000 km.

Usage: visibility_check.py BENCH_BINARY [TLE_FILE_IN_TESTS_DATA] [DAYS]
Needs: scripts/install-deps.sh bench.
"""
import math
import subprocess
import sys
from pathlib import Path

import erfa
import numpy as np
from sgp4.api import WGS84, Satrec

REPO = Path(__file__).resolve().parents[2]
EARTH_RADIUS_KM = 6378.137
SUN_RADIUS_KM = 696000.0
KM_PER_AU = 149597870.7
DARK_SKY_SUN_ALT_DEG = -6.0
MIN_ALT_DEG = 0.0
GRID_S = 2.0
# Near the rise and the set a satellite can be lit for a second or two only (entering the shadow
# just after rising); there the grid is finer.
EDGE_S = 10.0
EDGE_GRID_S = 0.2
SPAN_TOLERANCE_S = 10.0

OBSERVERS = [
    # name, latitude, longitude, elevation (m), start (Julian date, UTC)
    ("Atlanta", 33.749, -84.388, 320.0, 2461274.5),     # 2026-08-22T00:00Z
    ("Santiago", -33.45, -70.67, 570.0, 2461274.5),     # 2026-08-22T00:00Z, southern winter
    ("Helsinki", 60.17, 24.94, 20.0, 2461206.5),        # 2026-06-15T00:00Z, bright nights
]


def read_sets(path):
    lines = [line.rstrip() for line in path.read_text().splitlines() if line.strip()]
    return [(lines[i].strip(), lines[i + 1], lines[i + 2]) for i in range(0, len(lines) - 2, 3)]


def truncated_epoch_jd(satrec):
    """The epoch with its sub-second part dropped (toward zero), as the product counts minutes from."""
    seconds = ((satrec.jdsatepoch - 2451544.5) + satrec.jdsatepochF) * 86400.0
    return 2451544.5 + math.trunc(round(seconds, 3)) / 86400.0


def observer_frame(lat_deg, lon_deg, elevation_m):
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    site_km = erfa.gd2gc(1, lon, lat, elevation_m) / 1000.0  # 1 = WGS-84
    up = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    return site_km, up


def teme_to_earth_fixed(vectors_km, jd):
    """Turns TEME vectors (n x 3) into the Earth-fixed frame by the mean sidereal time of each instant."""
    theta = erfa.gmst82(jd, 0.0)
    c, s = np.cos(theta), np.sin(theta)
    x, y, z = vectors_km[:, 0], vectors_km[:, 1], vectors_km[:, 2]
    return np.stack([c * x + s * y, -s * x + c * y, z], axis=1)


def sun_teme_km(jd):
    """Geocentric Sun (n x 3, km) on TEME axes, from ERFA; the time scale taken to TT for the ephemeris."""
    tai1, tai2 = erfa.utctai(jd, 0.0)
    tt1, tt2 = erfa.taitt(tai1, tai2)
    earth_helio, _ = erfa.epv00(tt1, tt2)
    sun_gcrs = -earth_helio["p"] * KM_PER_AU
    to_true_of_date = erfa.pnm80(tt1, tt2)
    to_teme = erfa.rz(erfa.eqeq94(tt1, tt2), to_true_of_date)
    return np.einsum("nij,nj->ni", to_teme, sun_gcrs)


def shadow(sat_km, sun_km):
    """0 sunlit, 1 penumbra, 2 umbra (n x 3 arrays, km): the cones tangent to the Earth and the Sun,
    on the night side of the Earth's centre."""
    d = np.linalg.norm(sun_km, axis=1)
    axis = -sun_km / d[:, None]
    behind = np.einsum("ni,ni->n", sat_km, axis)
    off_axis = np.linalg.norm(sat_km - behind[:, None] * axis, axis=1)
    # Penumbra: apex towards the Sun; umbra: apex behind the Earth.
    penumbra_radius = (EARTH_RADIUS_KM * d / (SUN_RADIUS_KM + EARTH_RADIUS_KM) + behind) * np.tan(
        np.arcsin((SUN_RADIUS_KM + EARTH_RADIUS_KM) / d))
    umbra_radius = (EARTH_RADIUS_KM * d / (SUN_RADIUS_KM - EARTH_RADIUS_KM) - behind) * np.tan(
        np.arcsin((SUN_RADIUS_KM - EARTH_RADIUS_KM) / d))
    night_side = behind > 0.0
    in_penumbra = np.where(night_side & (off_axis < penumbra_radius), 1, 0)
    return np.where(night_side & (off_axis < umbra_radius), 2, in_penumbra)


def sunlit(sat_km, sun_km):
    return shadow(sat_km, sun_km) == 0


class PassGeometry:
    def __init__(self, satrec, epoch_jd, site_km, up):
        self.satrec, self.epoch_jd, self.site_km, self.up = satrec, epoch_jd, site_km, up

    def positions(self, jd):
        """TEME positions (n x 3, km); nan where propagation fails."""
        sat = np.full((jd.size, 3), np.nan)
        for i, t in enumerate(jd):
            error, r, _ = self.satrec.sgp4_tsince((t - self.epoch_jd) * 1440.0)
            if error == 0:
                sat[i] = r
        return sat

    def sun_altitude_deg(self, jd, sun):
        sun_fixed = teme_to_earth_fixed(sun, jd)
        return np.degrees(np.arcsin(sun_fixed @ self.up / np.linalg.norm(sun_fixed, axis=1)))

    def evaluate(self, jd):
        """Satellite altitude, Sun altitude (degrees), sunlit, visible; nan altitude where propagation fails."""
        jd = np.atleast_1d(np.asarray(jd, dtype=float))
        sat = self.positions(jd)
        sun = sun_teme_km(jd)
        rho = teme_to_earth_fixed(sat, jd) - self.site_km
        sat_alt = np.degrees(np.arcsin(rho @ self.up / np.linalg.norm(rho, axis=1)))
        sun_alt = self.sun_altitude_deg(jd, sun)
        lit = sunlit(sat, sun)
        visible = (sat_alt > 0.0) & (sat_alt >= MIN_ALT_DEG) & (sun_alt < DARK_SKY_SUN_ALT_DEG) & lit
        return sat_alt, sun_alt, lit, visible

    def boundary(self, lo, hi, visible_at_hi):
        """Bisects a change of visibility between two instants down to 0.05 s."""
        while (hi - lo) * 86400.0 > 0.05:
            mid = 0.5 * (lo + hi)
            if bool(self.evaluate(mid)[3][0]) == visible_at_hi:
                hi = mid
            else:
                lo = mid
        return 0.5 * (lo + hi)

    def visible_span(self, rise, set_):
        n = max(2, int(math.ceil((set_ - rise) * 86400.0 / GRID_S)) + 1)
        edge = min(EDGE_S, 0.5 * (set_ - rise) * 86400.0) / 86400.0
        m = max(2, int(math.ceil(edge * 86400.0 / EDGE_GRID_S)) + 1)
        grid = np.unique(np.concatenate([np.linspace(rise, set_, n), np.linspace(rise, rise + edge, m),
                                         np.linspace(set_ - edge, set_, m)]))
        n = grid.size
        sat_alt, sun_alt, lit, visible = self.evaluate(grid)
        where = np.flatnonzero(visible)
        if where.size == 0:
            return None, (sat_alt, sun_alt, lit, grid)
        first, last = where[0], where[-1]
        start = grid[0] if first == 0 else self.boundary(grid[first - 1], grid[first], True)
        end = grid[-1] if last == n - 1 else self.boundary(grid[last], grid[last + 1], False)
        return (start, end), (sat_alt, sun_alt, lit, grid)


def why(details):
    """What was near its threshold along a pass, for a disagreement."""
    sat_alt, sun_alt, lit, grid = details
    return (f"Sun {np.nanmin(sun_alt):.3f}..{np.nanmax(sun_alt):.3f} deg, "
            f"sunlit {int(lit.sum())}/{lit.size} samples, peak {np.nanmax(sat_alt):.2f} deg")


def utc(jd):
    y, m, d, f = erfa.jd2cal(jd, 0.0)
    seconds = f * 86400.0
    return f"{y:04d}-{m:02d}-{d:02d}T{int(seconds // 3600):02d}:{int(seconds % 3600 // 60):02d}:{seconds % 60:06.3f}Z"


def check_observer(binary, tle_name, sets, observer, days):
    name, lat, lon, elevation, start = observer
    out = subprocess.run([binary, "--print-pass-details", tle_name, str(lat), str(lon), str(elevation),
                          repr(start), str(days), str(MIN_ALT_DEG)], check=True, capture_output=True, text=True).stdout
    site_km, up = observer_frame(lat, lon, elevation)
    satrecs = {}
    rows = []
    for line in out.splitlines():
        f = line.split("\t")
        index = int(f[0])
        if index not in satrecs:
            satrec = Satrec.twoline2rv(sets[index][1], sets[index][2], WGS84)
            satrecs[index] = PassGeometry(satrec, truncated_epoch_jd(satrec), site_km, up)
        rise, set_ = float(f[2]), float(f[3])
        ours = (float(f[7]), float(f[8])) if f[6] == "1" else None
        theirs, details = satrecs[index].visible_span(rise, set_)
        rows.append((sets[index][0], rise, ours, theirs, details))
    return rows


def summarise(label, rows):
    agree = sum((ours is None) == (theirs is None) for _, _, ours, theirs, _ in rows)
    both = [(name, rise, ours, theirs) for name, rise, ours, theirs, _ in rows if ours and theirs]
    start_gaps = np.array([abs(o[0] - t[0]) * 86400.0 for _, _, o, t in both])
    end_gaps = np.array([abs(o[1] - t[1]) * 86400.0 for _, _, o, t in both])
    within = sum(1 for s, e in zip(start_gaps, end_gaps) if s <= SPAN_TOLERANCE_S and e <= SPAN_TOLERANCE_S)
    visible = sum(1 for _, _, ours, _, _ in rows if ours)
    print(f"{label}: {len(rows)} passes, {visible} visible by the core; flag agrees on {agree} "
          f"({100.0 * agree / max(1, len(rows)):.2f} %); spans of both: {len(both)}, within {SPAN_TOLERANCE_S:.0f} s: "
          f"{within}", end="")
    if both:
        print(f"; start gap median {np.median(start_gaps):.2f} s max {start_gaps.max():.2f} s, "
              f"end gap median {np.median(end_gaps):.2f} s max {end_gaps.max():.2f} s")
    else:
        print()
    return agree, len(rows), within, len(both)


def check_iss_shadow(binary, sets, days):
    """The core's shadow and Sun altitude for the ISS every minute, against this script's."""
    name, lat, lon, elevation, start = OBSERVERS[0]
    out = subprocess.run([binary, "--print-iss-illumination", repr(start), str(days)], check=True, capture_output=True,
                         text=True).stdout
    rows = np.array([[float(x) for x in line.split("\t")] for line in out.splitlines()])
    jd, core_state, core_sun_alt = rows[:, 0], rows[:, 1].astype(int), rows[:, 2]
    iss = next(s for s in sets if s[0] == "ISS (ZARYA)")
    satrec = Satrec.twoline2rv(iss[1], iss[2], WGS84)
    geometry = PassGeometry(satrec, truncated_epoch_jd(satrec), *observer_frame(lat, lon, elevation))
    sun = sun_teme_km(jd)
    state = shadow(geometry.positions(jd), sun)
    sun_gap = np.abs(geometry.sun_altitude_deg(jd, sun) - core_sun_alt)
    differ = np.flatnonzero(state != core_state)
    # A difference is at an edge when this script's own state changes within 2 s of the instant.
    near_edge = 0
    for i in differ:
        around = jd[i] + np.array([-2.0, 2.0]) / 86400.0
        near_edge += int(np.any(shadow(geometry.positions(around), sun_teme_km(around)) != state[i]))
    print(f"ISS shadow every minute, {days:g} days from {utc(start)}: {jd.size} instants "
          f"(sunlit {int((state == 0).sum())}, penumbra {int((state == 1).sum())}, umbra {int((state == 2).sum())}); "
          f"state agrees at {jd.size - differ.size}, differs at {differ.size} ({near_edge} of them within 2 s of an "
          f"edge); Sun's altitude over {name}: largest gap {sun_gap.max():.4f} deg, median {np.median(sun_gap):.4f}")


def main():
    sys.stdout.reconfigure(line_buffering=True)
    binary = sys.argv[1]
    tle_name = sys.argv[2] if len(sys.argv) > 2 else "visual.tle"
    days = float(sys.argv[3]) if len(sys.argv) > 3 else 14.0
    sets = read_sets(REPO / "tests" / "data" / tle_name)
    check_iss_shadow(binary, sets, days)
    totals = [0, 0, 0, 0]
    for observer in OBSERVERS:
        rows = check_observer(binary, tle_name, sets, observer, days)
        iss = [r for r in rows if r[0] == "ISS (ZARYA)"]
        summarise(f"{observer[0]}, ISS", iss)
        for _, rise, ours, theirs, _ in iss:
            if ours or theirs:
                core_span = f"{utc(ours[0])}..{utc(ours[1])}" if ours else "not visible"
                reference_span = f"{utc(theirs[0])}..{utc(theirs[1])}" if theirs else "not visible"
                print(f"  ISS rising {utc(rise)}: core {core_span}, reference {reference_span}")
        result = summarise(f"{observer[0]}, all {len(sets)} sets", rows)
        totals = [a + b for a, b in zip(totals, result)]
        for name, rise, ours, theirs, details in rows:
            if (ours is None) != (theirs is None):
                print(f"  flag differs: {name} rising {utc(rise)}: core {'visible' if ours else 'not visible'}, "
                      f"reference {'visible' if theirs else 'not visible'}; {why(details)}")
            elif ours and theirs and max(abs(ours[0] - theirs[0]),
                                         abs(ours[1] - theirs[1])) * 86400.0 > SPAN_TOLERANCE_S:
                print(f"  span differs: {name} rising {utc(rise)}: core {utc(ours[0])}..{utc(ours[1])}, "
                      f"reference {utc(theirs[0])}..{utc(theirs[1])}; {why(details)}")
    agree, passes, within, both = totals
    print(f"all observers: flag agrees on {agree} of {passes} passes ({100.0 * agree / max(1, passes):.2f} %), "
          f"spans within {SPAN_TOLERANCE_S:.0f} s: {within} of {both}")


if __name__ == "__main__":
    main()
