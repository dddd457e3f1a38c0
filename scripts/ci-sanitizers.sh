#!/usr/bin/env bash
# The sanitizer legs of CI: every test but the browser test under AddressSanitizer and
# UndefinedBehaviorSanitizer (CMake presets asan-ubsan), then the tests that exercise threads
# under ThreadSanitizer (preset tsan). Sanitizer reports of every process, the server started by the
# end-to-end tests included, are written to files; any report fails the leg even when no test did.
# Each leg prints its elapsed time.
#   scripts/ci-sanitizers.sh [asan-ubsan|tsan]...     (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh ci

run_leg() {
  local preset="$1"
  local start=$SECONDS
  local reports="$PWD/build-$preset/sanitizer-reports"
  echo "== $preset: building"
  cmake --preset "$preset" >/dev/null
  if ! cmake --build --preset "$preset" >"build-$preset/build.log" 2>&1; then
    tail -n 60 "build-$preset/build.log"
    echo "== $preset: build FAILED after $((SECONDS - start)) s"
    return 1
  fi
  rm -rf "$reports" && mkdir -p "$reports"
  local options="log_path=$reports/report"
  local status=0
  ASAN_OPTIONS="$options" UBSAN_OPTIONS="$options" TSAN_OPTIONS="$options" \
    ctest --preset "$preset" -j"$(nproc)" || status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
      echo "---- $report"
      cat "$report"
    done
    echo "== $preset: sanitizer reports above"
    status=1
  fi
  echo "== $preset: $((SECONDS - start)) s, $([ "$status" -eq 0 ] && echo passed || echo FAILED)"
  return "$status"
}

legs=("$@")
[ "${#legs[@]}" -gt 0 ] || legs=(asan-ubsan tsan)
failed=0
for leg in "${legs[@]}"; do
  run_leg "$leg" || failed=1
done
exit "$failed"
