#!/usr/bin/env python3
"""Summary of the wrk runs of bench/run-server-bench.sh.

Reads the table the script writes (one line per wrk run: round, name, requests/s, requests,
processor milliseconds used by the serving processes during the run, load average) and prints,
per name, the median requests/s and processor microseconds per request, then the ratios of the
kiosk server to nginx. Ratios are taken within each round (runs next to each other in time, so
under the same load from the rest of the machine) and their median is reported.
"""
import statistics
import sys
from collections import defaultdict

# Requests/s of the server over nginx's (sendfile on; for health an nginx `return 200` of the same
# body), and nginx's processor time per request over the server's: both at least 1.
TARGETS = {"health": 1.0, "static": 1.0, "sky": 1.0}


def main(path):
    runs = defaultdict(dict)  # round -> name -> (rps, us per request)
    for line in open(path):
        rnd, name, rps, requests, cpu_ms, *_ = line.split()
        runs[int(rnd)][name] = (float(rps), float(cpu_ms) * 1000.0 / float(requests))
    names = []
    for by_name in runs.values():
        names += [n for n in by_name if n not in names]

    print(f"  {'':20} {'req/s (median)':>15} {'CPU us/request':>15}   req/s of each round")
    for name in names:
        rps = [r[name][0] for r in runs.values() if name in r]
        cpu = [r[name][1] for r in runs.values() if name in r]
        print(f"  {name:20} {statistics.median(rps):15.0f} {statistics.median(cpu):15.1f}   "
              + " ".join(f"{v:.0f}" for v in rps))

    print("  ratios server / nginx, median of the per-round ratios (min .. max):")
    for kind in ("health", "static", "sky"):
        first = "return 200" if kind == "health" else "sendfile on"
        for peer, label in ((f"nginx-{kind}", first), (f"nginx-copy-{kind}", "sendfile off")):
            pairs = [(r[f"server-{kind}"], r[peer]) for r in runs.values() if f"server-{kind}" in r and peer in r]
            if not pairs:
                continue
            rps_ratio = [s[0] / n[0] for s, n in pairs]
            cpu_ratio = [n[1] / s[1] for s, n in pairs]  # > 1: the server spends less per request
            target = f"   target >= {TARGETS[kind]} (both)" if label == first else ""
            print(f"    {kind:6} vs nginx {label:12}: requests/s {statistics.median(rps_ratio):.2f} "
                  f"({min(rps_ratio):.2f} .. {max(rps_ratio):.2f}); "
                  f"processor time per request, nginx / server {statistics.median(cpu_ratio):.2f}{target}")


if __name__ == "__main__":
    main(sys.argv[1])
