#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
#   scripts/install-deps.sh build        compiler, CMake and the libraries
#   scripts/install-deps.sh test         build + GoogleTest, nginx (the reverse-proxy test), Chromium and Node.js
#                                        for the page tests
#   scripts/install-deps.sh bench        test + Google Benchmark, wrk, perf, Skyfield, ERFA, astropy and sgp4 for Python
#   scripts/install-deps.sh ci           build + GoogleTest, nginx, clang 14 and its libFuzzer (sanitizer and fuzz legs)
#   scripts/install-deps.sh package      build + what tests/package/test-deb.sh needs (lintian, systemd-analyze,
#                                        promtool from Debian's prometheus)
# Services the packages bring (nginx, prometheus) are installed without being started.
set -euo pipefail

group="${1:-build}"
packages=(g++ cmake make pkg-config libboost-dev libsimdjson-dev libtomlplusplus-dev tzdata
          libspdlog-dev libfmt-dev libcurl4-openssl-dev liberfa-dev ca-certificates)
case "$group" in
  build) ;;
  test) packages+=(libgtest-dev nginx chromium tesseract-ocr) ;;
  bench) packages+=(libgtest-dev nginx chromium tesseract-ocr libbenchmark-dev wrk python3-skyfield valgrind python3-erfa python3-sgp4 python3-astropy
                   linux-perf) ;;
  ci) packages+=(libgtest-dev nginx clang-14 libclang-rt-14-dev) ;;
  package) packages+=(dpkg-dev lintian systemd adduser python3 strace prometheus) ;;
  *) echo "usage: $0 build|test|bench|ci|package" >&2; exit 2 ;;
esac
if { [ "$group" = test ] || [ "$group" = bench ]; } && ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # The tests run nginx and promtool themselves: a policy that refuses every service start keeps the
  # packages' own daemons (nginx on port 80, the prometheus server) from starting.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$own_policy" = 1 ]; then
    rm -f "$policy"
    trap - EXIT
  fi
fi
