#!/usr/bin/env bash
# Runs each fuzz target (tests/fuzz, CMake preset fuzz: clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a given time or number of executions and reports, per target,
# executions, executions per second, coverage (libFuzzer's cov: edges, ft: features) and the corpus
# size. Any crash, sanitizer report, failed property, timeout (10 s for one input) or memory blow-up
# (2 GB) is a finding: its input is kept under build-fuzz/findings/<target>/ and the script fails.
# The corpus of each target grows in build-fuzz/corpus/<target>/, seeded by tests/fuzz/make-seed-corpus.sh.
#   tests/fuzz/run.sh [--seconds S | --runs N] [--parallel P] [target...]
#       (default: 30 s each, every target, as many at a time as there are processors)
# Needs: scripts/install-deps.sh ci (clang-14, libclang-rt-14-dev).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$repo"

limit=(-max_total_time=30)
parallel="$(nproc)"
targets=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --parallel) parallel="$2"; shift 2 ;;
    -*) echo "usage: $0 [--seconds S | --runs N] [--parallel P] [target...]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ "${#targets[@]}" -gt 0 ] ||
  targets=(tle_text element_set omm_csv omm_json config star_catalog passes_query http_date url byte_range)

build="$repo/build-fuzz"
start=$SECONDS
echo "== building the fuzz targets in $build"
cmake --preset fuzz >/dev/null
if ! cmake --build --preset fuzz >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  exit 1
fi
tests/fuzz/make-seed-corpus.sh "$build/corpus"
echo "== built in $((SECONDS - start)) s"

failed=0
rows=()
# One target: its row of the table in $build/logs/<target>.row; a finding also leaves <target>.finding.
fuzz_one() {
  local target="$1" target_start=$SECONDS
  local log="$build/logs/$target.log" findings="$build/findings/$target"
  mkdir -p "$findings"
  rm -f "$build/logs/$target.row" "$build/logs/$target.finding"
  local status=0
  "$build/tests/fuzz/ambrelis_fuzz_$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$build/corpus/$target" >"$log" 2>&1 || status=$?
  local seconds=$((SECONDS - target_start))
  local executions per_second last cov ft corpus result=ok
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  per_second="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  # The last status line: "#123456<tab>DONE   cov: 512 ft: 2048 corp: 300/20Kb ..."
  last="$(grep -E '^#[0-9]+[[:space:]]' "$log" | tail -n 1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corpus="$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")"
  if [ "$status" -ne 0 ]; then
    result="FINDING (exit $status, see $log)"
    grep -E 'ERROR|runtime error|property does not hold|SUMMARY' "$log" | head -n 5 || true
    touch "$build/logs/$target.finding"
  fi
  printf '%-13s %6s %12s %9s %6s %7s %12s  %s\n' "$target" "$seconds" "${executions:-?}" \
    "${per_second:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$result" | tee "$build/logs/$target.row"
}

# The targets run side by side, one per processor: each is one single-threaded process.
mkdir -p "$build/logs"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=0
rows=()
for target in "${targets[@]}"; do
  rows+=("$(cat "$build/logs/$target.row" 2>/dev/null || echo "$target: no result")")
  if [ -e "$build/logs/$target.finding" ] || [ ! -e "$build/logs/$target.row" ]; then failed=1; fi
done

echo
printf '%-13s %6s %12s %9s %6s %7s %12s  %s\n' target s executions exec/s cov ft corpus result
printf '%s\n' "${rows[@]}"
echo "== fuzzing: $((SECONDS - start)) s in all"
exit "$failed"
