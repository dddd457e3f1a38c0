#!/usr/bin/env bash
# A change held against another revision: builds REV and the working tree (Release, each in its own
# build directory, kept for the next run), then runs the two builds in turn, old then new, ROUNDS
# times through:
#   wrk    GET /api/v1/health, a 15 KB static file and GET /api/v1/sky (all of active.tle) on
#          127.0.0.1: requests/s and the server's processor time per request
#   sky    ambrelis_sky_bench (compute_sky, the star step, loading, the renderings)
#   sgp4   ambrelis_sgp4_bench (propagation, passes)
# and prints each figure's new/old ratio: median, min and max over the rounds.
#
#   bench/compare.sh REV [SECTION...]      sections: wrk sky sgp4 (default: all three)
# Environment: ROUNDS (3), DURATION (seconds per wrk run, 3), CONNECTIONS (wrk, 64),
#   REPETITIONS (Google Benchmark repetitions per run, 3; their median is the run's figure),
#   MIN_TIME (Google Benchmark's minimum seconds per repetition, 0.2), SKY_FILTER and SGP4_FILTER
#   (benchmark name regexes, default all), OLD_BUILD_DIR (build-compare-old; REV's files are kept
#   in its source/), NEW_BUILD_DIR (build-compare-new), OUT_DIR (raw results),
#   BUILD_JOBS (nproc).
# A section whose binary the old build lacks (a revision from before that benchmark) is skipped,
# and a benchmark found in one build only is listed without a ratio.
# Needs: git, cmake, a C++ compiler, python3, and from scripts/install-deps.sh bench: wrk and
# libbenchmark-dev.
set -euo pipefail

usage() {
  echo "usage: $0 REV [wrk|sky|sgp4]...   (REV: a git revision, e.g. main or a commit)" >&2
  exit 2
}
[ $# -ge 1 ] || usage
rev_arg="$1"
shift
sections=("$@")
[ ${#sections[@]} -eq 0 ] && sections=(wrk sky sgp4)
for section in "${sections[@]}"; do
  case "$section" in wrk | sky | sgp4) ;; *) echo "unknown section: $section" >&2; usage ;; esac
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${ROUNDS:-3}"
duration="${DURATION:-3}"
connections="${CONNECTIONS:-64}"
repetitions="${REPETITIONS:-3}"
min_time="${MIN_TIME:-0.2}"
sky_filter="${SKY_FILTER:-.}"
sgp4_filter="${SGP4_FILTER:-.}"
old_build="${OLD_BUILD_DIR:-$repo/build-compare-old}"
new_build="${NEW_BUILD_DIR:-$repo/build-compare-new}"
out_dir="${OUT_DIR:-$new_build/compare-results}"
jobs="${BUILD_JOBS:-$(nproc)}"
old_build="$(realpath -m "$old_build")"
new_build="$(realpath -m "$new_build")"
out_dir="$(realpath -m "$out_dir")"
workers="$(nproc)"  # wrk threads; the server runs one I/O thread per processor
catalogue="$repo/data/hipparcos_full.json"
active="$repo/tests/data/active.tle"

source "$repo/bench/server/loopback_server.sh"

die() {
  echo "compare.sh: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null 2>&1 || die "$1 is missing: $2"
}
need git "install git"
need cmake "scripts/install-deps.sh build"
need python3 "install python3"
need wrk "scripts/install-deps.sh bench (wrk, nginx, libbenchmark-dev)"
[ -e /usr/include/benchmark/benchmark.h ] || [ -n "${BENCHMARK_ROOT:-}" ] ||
  die "Google Benchmark is missing: scripts/install-deps.sh bench (libbenchmark-dev)"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive whole number, not '$rounds'"

old_commit="$(git -C "$repo" rev-parse --verify --quiet "$rev_arg^{commit}")" ||
  die "'$rev_arg' is not a revision of $repo"
new_commit="$(git -C "$repo" rev-parse HEAD)"
new_label="${new_commit:0:7}"
git -C "$repo" diff --quiet HEAD -- || new_label="$new_label + uncommitted changes"

mkdir -p "$out_dir"
rm -f "$out_dir"/*.json "$out_dir"/wrk.tsv "$out_dir"/wrk_runs.txt "$out_dir"/*.log
work="$(mktemp -d /tmp/ambrelis-compare.XXXXXX)"
cleanup() {
  stop_servers
  rm -rf "$work"
}
trap cleanup EXIT

log "date: $(date -u +%FT%TZ); $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
log "old: $rev_arg = ${old_commit:0:7}; new: the working tree, $new_label"
log "load average at start: $(load_average)"

# REV's files: extracted into the temporary directory, then copied into the old build's source/
# only where they differ from what it holds (and what REV lacks removed). Files left alone keep
# their time, so a second run, against the same revision or another, rebuilds only what differs.
old_source="$old_build/source"
log "REV's files into $old_source"
mkdir -p "$work/rev" "$old_source"
git -C "$repo" archive --format=tar "$old_commit" | tar -x -C "$work/rev"
python3 - "$work/rev" "$old_source" <<'EOF'
import filecmp, os, shutil, sys
source, target = sys.argv[1], sys.argv[2]
for root, dirs, files in os.walk(target, topdown=False):  # what the revision lacks goes
    for name in files:
        if not os.path.isfile(os.path.join(source, os.path.relpath(os.path.join(root, name), target))):
            os.remove(os.path.join(root, name))
    for name in dirs:
        if not os.path.isdir(os.path.join(source, os.path.relpath(os.path.join(root, name), target))):
            shutil.rmtree(os.path.join(root, name))
for root, dirs, files in os.walk(source):  # what differs is copied, with a fresh time
    os.makedirs(os.path.join(target, os.path.relpath(root, source)), exist_ok=True)
    for name in files:
        here = os.path.join(root, name)
        there = os.path.join(target, os.path.relpath(here, source))
        if not os.path.isfile(there) or not filecmp.cmp(here, there, shallow=False):
            shutil.copyfile(here, there)
            shutil.copymode(here, there)
EOF

# The binaries the chosen sections run: only these are built.
wanted=()
for section in "${sections[@]}"; do
  case "$section" in
    wrk) wanted+=(ambrelis_pi_kiosk) ;;
    sky) wanted+=(ambrelis_sky_bench) ;;
    sgp4) wanted+=(ambrelis_sgp4_bench) ;;
  esac
done

# build SIDE SOURCE BUILD_DIR: configures (once) and builds those of the server and the benchmarks
# the sections need that the revision has; tests are left out of a fresh build directory.
build() {
  local side="$1" source="$2" dir="$3" targets=() target available
  log "building $side (Release) in $dir"
  local configure=(-DCMAKE_BUILD_TYPE=Release -DAMBRELIS_BUILD_BENCH=ON)
  [ -f "$dir/CMakeCache.txt" ] || configure+=(-DAMBRELIS_BUILD_TESTS=OFF)
  cmake -S "$source" -B "$dir" "${configure[@]}" >"$out_dir/build-$side.log" 2>&1 ||
    die "configuring $side failed (see $out_dir/build-$side.log)"
  available="$(cmake --build "$dir" --target help 2>/dev/null || true)"
  for target in "${wanted[@]}"; do
    if grep -q "\.\.\. $target\$" <<<"$available"; then targets+=("$target"); fi
  done
  [ ${#targets[@]} -gt 0 ] || die "$side has none of the server and benchmark targets"
  cmake --build "$dir" -j"$jobs" --target "${targets[@]}" >>"$out_dir/build-$side.log" 2>&1 ||
    die "building $side failed (see $out_dir/build-$side.log)"
}
build old "$old_source" "$old_build"
build new "$repo" "$new_build"

# have SIDE BINARY: whether that build made it.
have() {
  local dir="$old_build"
  [ "$1" = new ] && dir="$new_build"
  case "$2" in
    ambrelis_pi_kiosk) [ -x "$dir/pi-kiosk/$2" ] ;;
    *) [ -x "$dir/bench/$2" ] ;;
  esac
}

# Sections both builds can run; a binary the old build lacks is said and its section skipped.
runnable=()
for section in "${sections[@]}"; do
  case "$section" in
    wrk) binary=ambrelis_pi_kiosk ;;
    sky) binary=ambrelis_sky_bench ;;
    sgp4) binary=ambrelis_sgp4_bench ;;
  esac
  missing=""
  have old "$binary" || missing="the old build (${old_commit:0:7})"
  have new "$binary" || missing="${missing:+$missing and }the new build"
  if [ -n "$missing" ]; then
    log "$section: skipped, $missing has no $binary"
  else
    runnable+=("$section")
  fi
done
[ ${#runnable[@]} -gt 0 ] || die "nothing to compare"

write_static_file

# wrk_round ROUND: both servers up at once (full star catalogue, all of active.tle read from a
# file), then each wrk run on the old server and at once the same on the new one.
wrk_round() {
  local round="$1" old_pid old_port new_pid new_port figure path
  server_bin="$old_build/pi-kiosk/ambrelis_pi_kiosk"
  start_server "old-round$round" "$active" "$catalogue"
  old_pid="$server_pid" old_port="$server_port"
  server_bin="$new_build/pi-kiosk/ambrelis_pi_kiosk"
  start_server "new-round$round" "$active" "$catalogue"
  new_pid="$server_pid" new_port="$server_port"
  wait_for_snapshots "old-round$round" 16069 1
  wait_for_snapshots "new-round$round" 16069 0
  for figure in health:/api/v1/health static:/file15k.css sky:/api/v1/sky; do
    path="${figure#*:}"
    figure="${figure%%:*}"
    wrk_run "$round" "old-$figure" "$old_pid" "http://127.0.0.1:$old_port$path"
    wrk_run "$round" "new-$figure" "$new_pid" "http://127.0.0.1:$new_port$path"
  done
  stop_servers
}

# benchmark_run ROUND SIDE NAME BINARY FILTER: one Google Benchmark run, its JSON kept for the summary.
benchmark_run() {
  local round="$1" side="$2" name="$3" binary="$4" filter="$5" dir="$old_build" started
  [ "$side" = new ] && dir="$new_build"
  started="$(date +%s)"
  "$dir/bench/$binary" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time="$min_time" --benchmark_filter="$filter" \
    --benchmark_out="$out_dir/$name-$side-round$round.json" --benchmark_out_format=json \
    >"$out_dir/$name-$side-round$round.txt" 2>&1 ||
    die "$binary ($side) failed (see $out_dir/$name-$side-round$round.txt)"
  printf '  %-5s %-4s %4s s  (load average %s)\n' "$name" "$side" "$(($(date +%s) - started))" "$(load_average)"
}

for round in $(seq "$rounds"); do
  log "round $round of $rounds (load average $(load_average))"
  for section in "${runnable[@]}"; do
    case "$section" in
      wrk) wrk_round "$round" ;;
      sky)
        benchmark_run "$round" old sky ambrelis_sky_bench "$sky_filter"
        benchmark_run "$round" new sky ambrelis_sky_bench "$sky_filter"
        ;;
      sgp4)
        benchmark_run "$round" old sgp4 ambrelis_sgp4_bench "$sgp4_filter"
        benchmark_run "$round" new sgp4 ambrelis_sgp4_bench "$sgp4_filter"
        ;;
    esac
  done
done

log "load average at the end: $(load_average)"
log "new / old (${old_commit:0:7} -> $new_label), $rounds rounds; raw results in $out_dir"
python3 "$repo/bench/compare_summary.py" "$out_dir"
