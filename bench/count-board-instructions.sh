#!/usr/bin/env bash
# Counts the instructions of the server's work for the board budget (bench/README.md):
#   x86-64, with valgrind's callgrind, in BUILD_DIR (default build-bench; Release, benchmarks switched on):
#     one snapshot with the default group (visual.tle) and one with active.tle, both with the full star
#     catalogue and publication; a 14-day ISS prediction; start-up with and without the star catalogue.
#   arm64 (with the argument arm64), under qemu-aarch64-static, which logs every block of instructions it
#     translates and every execution of one (-d nochain,exec,in_asm); bench/executed_instructions.awk adds
#     up the executed instructions. In ARM_BUILD_DIR (default build-arm64, as left by
#     scripts/cross-arm64.sh; the benchmarks are switched on there for the two targets built, and off again
#     after; installs libbenchmark-dev:arm64 when it is missing). The same workloads; the snapshots are
#     counted over 2 runs less 1, as the log of each run holds some 10^8 lines: on a busy 2-core machine
#     the ISS and start-up counts took 13 minutes, the active.tle snapshot 45 and the default group's
#     would take about as long (WORKLOADS="passes-iss-14d snapshot-active" leaves it out).
# Start-up is the whole server process from exec to its exit at the address check: the configuration
# names no valid address ("bind_addr = none"), so the server does everything up to binding and exits 1.
#
#   bench/count-board-instructions.sh            x86-64
#   bench/count-board-instructions.sh arm64      arm64 under qemu
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
arch="${1:-x86-64}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A configuration that reaches nothing outside: a closed local port as element-set source.
startup_config() {
  printf '[server]\nbind_addr = "none"\nstatic_dir = "%s/static"\n[tle]\nurl = "http://127.0.0.1:1/"\n' "$repo" \
    >"$work/config.toml"
}

if [ "$arch" = x86-64 ]; then
  build="$(realpath -m "${BUILD_DIR:-$repo/build-bench}")"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DAMBRELIS_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target ambrelis_board_workloads ambrelis_pi_kiosk >/dev/null
  total() { callgrind_annotate "$1" 2>/dev/null | sed -n 's/^\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,; }
  workload() {  # name, function counted, runs
    valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" --toggle-collect="*$2*" \
      "$build/bench/ambrelis_board_workloads" "$1" "$3" >/dev/null 2>&1
    echo "x86-64 $1: $(( $(total "$work/$1.out") / $3 )) instructions per run ($3 runs counted)"
  }
  workload snapshot-visual run_snapshot 3
  workload snapshot-active run_snapshot 3
  workload passes-iss-14d run_passes 3
  startup_config
  for catalogue in full none; do
    env=(AMBRELIS_CONFIG="$work/config.toml")
    [ "$catalogue" = none ] && env+=(AMBRELIS_STAR_CATALOG=/nonexistent)
    status=0
    (cd "$work" && env -i "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/startup.out" \
       "$build/pi-kiosk/ambrelis_pi_kiosk" >/dev/null 2>&1) || status=$?
    [ "$status" = 1 ] || { echo "start-up run ended with status $status, not 1" >&2; exit 1; }
    echo "x86-64 start-up, catalogue $catalogue: $(total "$work/startup.out") instructions"
  done
elif [ "$arch" = arm64 ]; then
  build="$(realpath -m "${ARM_BUILD_DIR:-$repo/build-arm64}")"
  qemu="$(command -v qemu-aarch64-static)"
  if ! dpkg-query -W -f='${Status}' libbenchmark-dev:arm64 2>/dev/null | grep -q "install ok installed"; then
    ! apt-get install -s libbenchmark-dev:arm64 | grep '^Remv ' || { echo "apt would remove packages" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libbenchmark-dev:arm64 >/dev/null
  fi
  cmake "$build" -DAMBRELIS_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target ambrelis_board_workloads ambrelis_pi_kiosk >/dev/null
  cmake "$build" -DAMBRELIS_BUILD_BENCH=OFF >/dev/null
  count() {  # the command's executed instructions, with the caller's environment
    local result
    result="$("$qemu" -d nochain,exec,in_asm -D /dev/stdout "$@" 2>/dev/null \
      | awk -f "$repo/bench/executed_instructions.awk")"
    [ "${result#* }" = 0 ] || { echo "blocks executed without a translation in the log: ${result#* }" >&2; exit 1; }
    echo "${result% *}"
  }
  workload() {  # name, runs a, runs b
    local a b
    a="$(count "$build/bench/ambrelis_board_workloads" "$1" "$2")"
    b="$(count "$build/bench/ambrelis_board_workloads" "$1" "$3")"
    echo "arm64 $1: $(( (b - a) / ($3 - $2) )) instructions per run ($3 runs less $2)"
  }
  startup_config
  for catalogue in full none; do
    instructions="$(cd "$work" && unset AMBRELIS_STAR_CATALOG AMBRELIS_LOG \
      && export AMBRELIS_CONFIG="$work/config.toml" \
      && { [ "$catalogue" = full ] || export AMBRELIS_STAR_CATALOG=/nonexistent; } \
      && count "$build/pi-kiosk/ambrelis_pi_kiosk")"
    echo "arm64 start-up, catalogue $catalogue: $instructions instructions"
  done
  for name in ${WORKLOADS:-passes-iss-14d snapshot-active snapshot-visual}; do
    case "$name" in passes-*) workload "$name" 1 3 ;; *) workload "$name" 1 2 ;; esac
  done
else
  echo "usage: $0 [x86-64|arm64]" >&2
  exit 2
fi
