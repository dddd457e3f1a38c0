"""Reads the raw results left by run-sgp4-bench.sh and prints the figures, the target ratios and
how the ISS passes compare with Skyfield's events.

Every figure is the best of several rounds (repetitions), as CPU time and as wall-clock time. The
ratios use CPU time: the machine is shared, and wall-clock times there swing with other work.

    /usr/bin/python3 sgp4_summary.py <results dir>
"""
import calendar
import json
import sys
import time
from pathlib import Path

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def best_runs(benchmarks):
    """(cpu ns, wall ns, counters) of each benchmark: the fastest of its repetitions."""
    best = {}
    for b in benchmarks:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        factor = UNIT_NS[b["time_unit"]]
        cpu, wall = b["cpu_time"] * factor, b["real_time"] * factor
        if name in best:
            cpu, wall = min(cpu, best[name]["cpu"]), min(wall, best[name]["wall"])
        best[name] = {"cpu": cpu, "wall": wall, "counters": b}
    return best


def seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def main():
    out = Path(sys.argv[1])
    report = json.loads((out / "ambrelis.json").read_text())
    ours = best_runs(report["benchmarks"])
    js = json.loads((out / "satellitejs.json").read_text())
    sky = json.loads((out / "skyfield.json").read_text())

    def mine(name, scale=1.0):
        return ours[name]["cpu"] * scale, ours[name]["wall"] * scale

    def per_set(name):
        # ns per set = iteration time / number of sets
        sets = ours[name]["counters"].get("sets", js["catalogue_sets"])
        return ours[name]["cpu"] / sets, ours[name]["wall"] / sets

    def peer_js(key):
        return js[key]["cpu_ns"], js[key]["wall_ns"]

    sky_ms = (sky["find_events_cpu_best_ms"], sky["find_events_wall_best_ms"])

    ctx = report["context"]
    print(f"machine: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, load average "
          f"{ctx.get('load_avg')}, run {ctx.get('date')}")
    print(f"peers: satellite.js {js['version']} on node {js['node']}; "
          f"Skyfield {sky['version']} on Python {sky['python']}")
    print()
    rows = [
        ("init, LEO (ISS)", mine("BM_Init_Leo"), peer_js("twoline2satrec_leo"), "ns"),
        ("init, deep space (NAVSTAR 43)", mine("BM_Init_DeepSpace"), None, "ns"),
        ("propagate, LEO (ISS)", mine("BM_Propagate_Leo"), peer_js("sgp4_leo"), "ns"),
        ("propagate, deep space (NAVSTAR 43)", mine("BM_Propagate_DeepSpace"), peer_js("sgp4_deep_space"), "ns"),
        ("propagate_satellite, cached", mine("BM_PropagateSatellite_Cached"), None, "ns"),
        ("propagate_satellite_reinit", mine("BM_PropagateSatellite_Reinit"), None, "ns"),
        ("active.tle, init + propagate, per set", per_set("BM_ActiveCatalogue_InitAndPropagate"), None, "ns"),
        ("active.tle, parse + init + propagate, per set", per_set("BM_ActiveCatalogue_ParseInitAndPropagate"),
         peer_js("catalogue_twoline2satrec_and_sgp4_per_set"), "ns"),
        ("predict_passes ISS 14 d", mine("BM_PredictPasses_Iss/14", 1e-6), sky_ms, "ms"),
        ("predict_passes ISS 30 d", mine("BM_PredictPasses_Iss/30", 1e-6), None, "ms"),
        ("predict_passes ISS 14 d, re-init every call", mine("BM_PredictPasses_Iss_Reinit/14", 1e-6), None, "ms"),
    ]
    print(f"{'measure':48} {'ours cpu':>10} {'peer cpu':>10} {'ours wall':>10} {'peer wall':>10}  unit")
    for name, value, peer, unit in rows:
        peer = peer or (None, None)
        cells = [f"{v:10.1f}" if v is not None else f"{'':10}" for v in (value[0], peer[0], value[1], peer[1])]
        print(f"{name:48} {' '.join(cells)}  {unit}")
    print()

    ratios = [
        ("propagation vs satellite.js sgp4, LEO", js["sgp4_leo"]["cpu_ns"] / ours["BM_Propagate_Leo"]["cpu"], 1.8),
        ("propagation vs satellite.js sgp4, deep space",
         js["sgp4_deep_space"]["cpu_ns"] / ours["BM_Propagate_DeepSpace"]["cpu"], 1.8),
        ("14-day prediction vs Skyfield find_events",
         sky["find_events_cpu_best_ms"] * 1e6 / ours["BM_PredictPasses_Iss/14"]["cpu"], 30.0),
        ("14-day prediction vs re-initialising every call",
         ours["BM_PredictPasses_Iss_Reinit/14"]["cpu"] / ours["BM_PredictPasses_Iss/14"]["cpu"], 5.0),
    ]
    for name, ratio, target in ratios:
        verdict = "met" if ratio >= target else "MISSED"
        print(f"{name:48} {ratio:8.2f}x  (target >= {target}x: {verdict})")
    print()

    # Our passes against Skyfield's events: pair each of our rises and sets with the nearest of Skyfield's.
    passes = [line.split() for line in (out / "ambrelis_iss_passes.txt").read_text().splitlines() if line]
    events = sky["events"]
    sky_rises = [seconds(t) for t, e in events if e == 0]
    sky_sets = [seconds(t) for t, e in events if e == 2]
    print(f"ISS 14 d passes: ambrelis {len(passes)} ({len(passes) / 14:.2f}/day), "
          f"Skyfield {sky['rises']} rises / {sky['sets']} sets")
    if passes and sky_rises and sky_sets:
        rise_diffs = sorted(min(abs(seconds(p[0]) - s) for s in sky_rises) for p in passes)
        set_diffs = sorted(min(abs(seconds(p[2]) - s) for s in sky_sets) for p in passes)
        print(f"difference to the nearest Skyfield event, median / largest: rise {rise_diffs[len(rise_diffs) // 2]} / "
              f"{rise_diffs[-1]} s, set {set_diffs[len(set_diffs) // 2]} / {set_diffs[-1]} s")
        ours_rises = [seconds(p[0]) for p in passes]
        unmatched = [t for t, e in events if e == 0 and min(abs(seconds(t) - r) for r in ours_rises) > 60]
        for t in unmatched:
            culminate_and_set = [u for u, e in events if e in (1, 2) and 0 <= seconds(u) - seconds(t) < 3600][:2]
            print(f"Skyfield rise with no pass of ours: {t} (then {', '.join(culminate_and_set)})")


if __name__ == "__main__":
    main()
