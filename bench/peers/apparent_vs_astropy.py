#!/usr/bin/python3
"""Apparent (observed) positions of this server against astropy's AltAz, 1990-2100.

Runs our bench/ambrelis_apparent_positions (built with -DAMBRELIS_BUILD_BENCH=ON) on the same requests
astropy answers: the Sun, the Moon, the five planets and the 50 brightest stars of data/hipparcos_full.json,
five observers (both hemispheres, the equator, 65 degrees north), random instants from 1990 to 2100, with
refraction (1013.25 hPa, 15 C, relative humidity 0, 0.55 um) and without (pressure 0). astropy runs offline:
no IERS download, UT1 - UTC = 0 and polar motion 0 as the server assumes, its built-in ephemeris (eraEpv00,
eraPlan94, eraMoon98, as ours).

Prints, per target class and refraction setting, the largest and the median angular difference (arcseconds)
over the targets above -1 degree (observed), and the instants of the worst one; exits 1 when a target is
missed (Sun, planets and stars 1", the Moon 15").

    /usr/bin/python3 bench/peers/apparent_vs_astropy.py build/bench/ambrelis_apparent_positions [instants]
    /usr/bin/python3 bench/peers/apparent_vs_astropy.py TOOL --print-table   # rows for core/tests/apparent_test.cpp
"""
import json
import pathlib
import subprocess
import sys
import warnings

import numpy as np
import erfa as erfa_module
from erfa import ErfaWarning

warnings.simplefilter("ignore", ErfaWarning)

from astropy.utils import iers

iers.conf.auto_download = False
iers.conf.auto_max_age = None

import astropy.units as u  # noqa: E402
import astropy.coordinates as coordinates  # noqa: E402
from astropy.coordinates import AltAz, EarthLocation, SkyCoord, get_body, solar_system_ephemeris  # noqa: E402
from astropy.time import Time  # noqa: E402


def zero_polar_motion(time):
    shape = np.shape(time.jd1)
    return np.zeros(shape), np.zeros(shape)


# Polar motion 0 everywhere astropy would read it from its bundled table.
for name, module in list(sys.modules.items()):
    if name.startswith("astropy.coordinates") and hasattr(module, "get_polar_motion"):
        module.get_polar_motion = zero_polar_motion

ROOT = pathlib.Path(__file__).resolve().parents[2]
OBSERVERS = [  # name, latitude, longitude, elevation (m)
    ("Atlanta", 33.749, -84.388, 320.0),
    ("Sydney", -33.8688, 151.2093, 58.0),
    ("Quito-equator", 0.0, -78.4678, 2850.0),
    ("Fairbanks-65N", 65.0, -147.72, 136.0),
    ("Cape Town", -33.9249, 18.4241, 15.0),
]
BODIES = ["Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn"]
AIRS = [("refraction", 1013.25, 15.0), ("no refraction", 0.0, 15.0)]
SIRIUS = "101.2872 -16.7161"  # the catalogue's place of HIP 32349, as the requests write it
TARGET_ARCSEC = {"Sun": 1.0, "planets": 1.0, "stars": 1.0, "Moon": 15.0}


def brightest_stars(count):
    stars = json.loads((ROOT / "data" / "hipparcos_full.json").read_text())
    stars.sort(key=lambda s: (s["mag"], s["hip"]))
    return stars[:count]


def separation_arcsec(alt1, az1, alt2, az2):
    a1, z1, a2, z2 = (np.radians(v) for v in (alt1, az1, alt2, az2))
    cos_d = np.sin(a1) * np.sin(a2) + np.cos(a1) * np.cos(a2) * np.cos(z1 - z2)
    # Haversine form: exact for the small angles compared here.
    h = np.sin((a2 - a1) / 2) ** 2 + np.cos(a1) * np.cos(a2) * np.sin((z2 - z1) / 2) ** 2
    del cos_d
    return np.degrees(2 * np.arcsin(np.sqrt(h))) * 3600.0


def ours(tool, requests):
    text = "".join(" ".join(str(v) for v in r) + "\n" for r in requests)
    result = subprocess.run([tool], input=text, capture_output=True, text=True, check=True)
    return np.array([[float(v) for v in line.split()] for line in result.stdout.splitlines()])


def astropy_altaz(coord_maker, times, location, pressure, temperature):
    frame = AltAz(obstime=times, location=location, pressure=pressure * u.hPa, temperature=temperature * u.deg_C,
                  relative_humidity=0.0, obswl=0.55 * u.micron)
    seen = coord_maker(times, location).transform_to(frame)
    return seen.alt.deg, seen.az.deg


def moon_series_difference(times):
    """Geocentric Moon of eraMoon98 (ours, and astropy 5.2's built-in ephemeris) against the series of
    astropy.coordinates.orbital_elements.calc_moon (Meeus chapter 47, the full ELP-2000/82 tables),
    both in the true ecliptic of the date; arcseconds."""
    from astropy.coordinates import CartesianRepresentation, GCRS, GeocentricTrueEcliptic
    from astropy.coordinates.orbital_elements import calc_moon

    jd1, jd2 = times.tt.jd1, times.tt.jd2
    pv = erfa_module.moon98(jd1, jd2)
    moon98 = SkyCoord(CartesianRepresentation(pv["p"].T * u.au), frame=GCRS(obstime=times))
    frame = GeocentricTrueEcliptic(obstime=times, equinox=times)
    a = moon98.transform_to(frame)
    b = calc_moon(times).transform_to(frame)
    return a.separation(b).arcsec


def main():
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 40
    print_table = "--print-table" in sys.argv
    rng = np.random.default_rng(20261218)
    jd = np.sort(rng.uniform(Time("1990-01-01").jd, Time("2100-01-01").jd, count))
    times = Time(jd, format="jd", scale="utc")
    times.delta_ut1_utc = np.zeros(count)
    stars = brightest_stars(50)
    solar_system_ephemeris.set("builtin")
    worst = {}
    table_rows = []
    for air_name, pressure, temperature in AIRS:
        for obs_name, lat, lon, elev in OBSERVERS:
            location = EarthLocation.from_geodetic(lon * u.deg, lat * u.deg, elev * u.m)
            targets = [("body", b, (lambda b: lambda t, loc: get_body(b.lower(), t, loc))(b)) for b in BODIES]
            targets += [("star", f"{s['ra_deg']} {s['dec_deg']}",
                         (lambda s: lambda t, loc: SkyCoord(np.full(len(t), s["ra_deg"]) * u.deg,
                                                             np.full(len(t), s["dec_deg"]) * u.deg,
                                                             frame="icrs"))(s)) for s in stars]
            for kind, what, maker in targets:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    ref_alt, ref_az = astropy_altaz(maker, times, location, pressure, temperature)
                requests = [(repr(float(j)), lat, lon, elev, pressure, temperature, kind, what) for j in jd]
                got = ours(tool, requests)
                sep = separation_arcsec(got[:, 0], got[:, 1], ref_alt, ref_az)
                up = (ref_alt > -1.0) & (got[:, 0] > -1.0)
                cls = what if kind == "body" and what in ("Sun", "Moon") else ("planets" if kind == "body" else "stars")
                key = (cls, air_name)
                if up.any():
                    i = int(np.argmax(np.where(up, sep, -1)))
                    entry = worst.setdefault(key, {"max": -1.0, "all": []})
                    entry["all"].extend(sep[up].tolist())
                    if sep[i] > entry["max"]:
                        entry.update(max=float(sep[i]), where=(obs_name, what, times[i].isot, float(ref_alt[i])))
                    if (print_table and obs_name in ("Atlanta", "Fairbanks-65N", "Sydney")
                            and what in ("Sun", "Moon", "Jupiter", SIRIUS)):
                        k = int(np.argmax(ref_alt))
                        table_rows.append((repr(float(jd[k])), lat, lon, elev, pressure, temperature, kind, what,
                                           float(ref_alt[k]), float(ref_az[k])))
    failed = False
    print(f"{count} instants 1990-2100, {len(OBSERVERS)} observers, {len(stars)} stars; arcseconds, "
          "targets above -1 deg")
    print(f"{'target':8} {'air':14} {'n':>6} {'median':>8} {'max':>8}  worst at")
    for (cls, air_name), entry in sorted(worst.items()):
        all_seps = np.array(entry["all"])
        target = TARGET_ARCSEC[cls]
        missed = entry["max"] > target
        failed |= missed
        print(f"{cls:8} {air_name:14} {len(all_seps):6d} {np.median(all_seps):8.4f} {entry['max']:8.4f}  "
              f"{entry['where']}{'  MISSED ' + str(target) if missed else ''}")
    series = moon_series_difference(times)
    print(f"Moon series: eraMoon98 against Meeus ch. 47 (astropy calc_moon), geocentric: median "
          f"{np.median(series):.2f}\", max {np.max(series):.2f}\" over the {count} instants")
    for row in table_rows:
        print("    {" + ", ".join(str(v) if not isinstance(v, str) else f'"{v}"' for v in row) + "},")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
