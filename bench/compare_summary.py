#!/usr/bin/env python3
"""Summary of bench/compare.sh: each figure's new/old ratio over the rounds.

Reads from the results directory the wrk table (one line per run: round, side-figure, requests/s,
requests, processor milliseconds of the server during the run, load average) and the Google
Benchmark JSON of every run (NAME-SIDE-roundN.json; the run's figure is the median of its
repetitions, CPU time). The ratio is taken within each round, where the two builds ran one after
the other, and its median, min and max over the rounds are printed with the median of each side.
"""
import json
import pathlib
import re
import statistics
import sys
from collections import defaultdict

# figure -> side -> round -> value; figure -> (unit, which way is better)
values = defaultdict(lambda: defaultdict(dict))
units = {}


def add(figure, side, rnd, value, unit, better):
    values[figure][side][rnd] = value
    units[figure] = (unit, better)


def read_wrk(path):
    if not path.exists():
        return
    for line in path.read_text().split("\n"):
        if not line.strip():
            continue
        rnd, name, rps, requests, cpu_ms, *_ = line.split()
        side, figure = name.split("-", 1)
        add(f"wrk {figure} requests/s", side, int(rnd), float(rps), "req/s", "higher")
        if float(requests) > 0:
            add(f"wrk {figure} server CPU per request", side, int(rnd),
                float(cpu_ms) * 1000.0 / float(requests), "us", "lower")


def read_benchmarks(path, name, side, rnd):
    runs = json.loads(path.read_text()).get("benchmarks", [])
    medians = [r for r in runs if r.get("run_type") == "aggregate" and r.get("aggregate_name") == "median"]
    if medians:
        chosen = {r["run_name"]: [r] for r in medians}
    else:  # one repetition: no aggregates
        chosen = defaultdict(list)
        for r in runs:
            if r.get("run_type", "iteration") == "iteration":
                chosen[r.get("run_name", r["name"])].append(r)
    for run_name, rs in chosen.items():
        rs = [r for r in rs if not r.get("error_occurred")]
        if not rs:
            continue
        add(f"{name} {run_name} CPU", side, rnd, statistics.median(r["cpu_time"] for r in rs),
            rs[0]["time_unit"], "lower")


def main(directory):
    out = pathlib.Path(directory)
    read_wrk(out / "wrk.tsv")
    for path in sorted(out.glob("*-round*.json")):
        m = re.fullmatch(r"(\w+)-(old|new)-round(\d+)\.json", path.name)
        if m:
            read_benchmarks(path, m.group(1), m.group(2), int(m.group(3)))

    width = max((len(f) for f in values), default=10)
    print(f"  {'figure':{width}} {'unit':>5} {'old':>11} {'new':>11}   new/old median (min .. max)  better")
    one_sided = []
    for figure, sides in values.items():
        unit, better = units[figure]
        rounds = sorted(set(sides.get("old", {})) & set(sides.get("new", {})))
        if not rounds:
            one_sided.append((figure, "old" if "old" in sides else "new"))
            continue
        ratios = [sides["new"][r] / sides["old"][r] for r in rounds if sides["old"][r] != 0]
        old = statistics.median(sides["old"][r] for r in rounds)
        new = statistics.median(sides["new"][r] for r in rounds)
        spread = f"{statistics.median(ratios):.4g} ({min(ratios):.4g} .. {max(ratios):.4g})" if ratios else "-"
        print(f"  {figure:{width}} {unit:>5} {old:11.4g} {new:11.4g}   {spread:27}  {better}")
    for figure, side in one_sided:
        print(f"  {figure}: only in the {side} build, no ratio")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: compare_summary.py RESULTS_DIR")
    main(sys.argv[1])
