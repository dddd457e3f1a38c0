#!/usr/bin/env bash
# SGP4 propagation and pass prediction, with the peers side by side:
#   ambrelis_sgp4_bench (Google Benchmark), satellite.js sgp4() under node, Skyfield find_events.
# Needs: scripts/install-deps.sh bench (libbenchmark-dev, nodejs/npm, python3-skyfield).
#   bench/run-sgp4-bench.sh            build, run all three, print the comparison
#   BUILD_DIR=... OUT_DIR=...          where to build and where to leave the raw JSON
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build-bench}"
out_dir="${OUT_DIR:-$build_dir/sgp4-bench-results}"
active="$repo/tests/data/active.tle"
mkdir -p "$out_dir"

echo "== building ambrelis_sgp4_bench in $build_dir"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DAMBRELIS_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --target ambrelis_sgp4_bench -j"$(nproc)" >/dev/null

echo "== ambrelis (C++)"
# Wall-clock times, best of five repetitions, as the peers report their best round.
"$build_dir/bench/ambrelis_sgp4_bench" --benchmark_repetitions=5 \
  --benchmark_out="$out_dir/ambrelis.json" --benchmark_out_format=json
"$build_dir/bench/ambrelis_sgp4_bench" --print-iss-passes 14 >"$out_dir/ambrelis_iss_passes.txt"

echo "== satellite.js (node)"
if [ ! -d "$repo/bench/peers/node_modules/satellite.js" ]; then
  (cd "$repo/bench/peers" && npm ci --no-audit --no-fund)
fi
node "$repo/bench/peers/satellitejs_bench.mjs" "$active" >"$out_dir/satellitejs.json"

echo "== Skyfield (Debian python3-skyfield, /usr/bin/python3)"
/usr/bin/python3 "$repo/bench/peers/skyfield_passes.py" "$active" 14 >"$out_dir/skyfield.json"

echo "== comparison"
/usr/bin/python3 "$repo/bench/peers/sgp4_summary.py" "$out_dir"
