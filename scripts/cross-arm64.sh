#!/usr/bin/env bash
# Builds the server and its tests for arm64 (the kiosk board) on an x86-64 Debian 12 machine, runs
# the unit and end-to-end tests under qemu's user-mode emulator, and builds the arm64 package.
# Run as root; installs what is missing:
#   - the arm64 architecture in dpkg, Debian's cross compiler (g++-aarch64-linux-gnu), qemu-user-static
#     and the arm64 builds of the libraries;
#   - simdjson's header and CMake files from the arm64 -dev package, unpacked privately into the
#     build directory: libsimdjson-dev is not multi-arch, and its arm64 build would replace the native one.
# Stops before installing anything when apt would remove a package.
#
#   scripts/cross-arm64.sh              build into build-arm64/, test, package
#   BUILD_DIR=... JOBS=... scripts/cross-arm64.sh
#
# The browser test of the page stays on x86-64 (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
build="${BUILD_DIR:-$repo/build-arm64}"
jobs="${JOBS:-2}"
started=$SECONDS
step() { printf 'cross-arm64: %s (%ds)\n' "$1" "$((SECONDS - started))"; }

native=(g++-aarch64-linux-gnu qemu-user-static cmake make pkg-config dpkg-dev lintian)
arm64=(libstdc++-12-dev:arm64 libboost-dev:arm64 libsimdjson14:arm64 libtomlplusplus-dev:arm64
       libspdlog-dev:arm64 libfmt-dev:arm64 libcurl4-openssl-dev:arm64 libgtest-dev:arm64
       liberfa-dev:arm64)

missing=()
for p in "${native[@]}" "${arm64[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  # The arm64 libraries must be the same version as the native ones of the same source package, so
  # apt upgrades both to the mirror's current point release; it must never remove anything.
  plan="$(apt-get install -s --no-install-recommends "${missing[@]}")"
  if grep -q '^Remv ' <<<"$plan"; then
    echo "cross-arm64: installing ${missing[*]} would remove packages; nothing was installed:" >&2
    grep '^Remv ' <<<"$plan" >&2
    exit 1
  fi
  echo "cross-arm64: installing ${missing[*]}"
  grep -E '^Inst [^ ]+ \[' <<<"$plan" \
    | sed -E 's/^Inst ([^ ]+) \[([^]]+)\] \(([^ ]+).*/cross-arm64: upgrading \1 \2 -> \3/' || true
  mkdir -p "$build"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$build/apt.log" 2>&1 \
    || { tail -n 40 "$build/apt.log" >&2; exit 1; }
fi
step "packages ready"

# simdjson for arm64: the header and CMake files of the -dev package, with the library taken from
# the multiarch directory where libsimdjson14:arm64 put it (so the binary has no RUNPATH of ours).
simdjson="$build/simdjson-dev"
if [ ! -f "$simdjson/usr/include/simdjson.h" ]; then
  rm -rf "$simdjson" && mkdir -p "$simdjson"
  version="$(dpkg-query -W -f='${Version}' libsimdjson14:arm64)"
  (cd "$simdjson" && apt-get download -qq -o APT::Sandbox::User=root "libsimdjson-dev:arm64=$version")
  dpkg-deb -x "$simdjson"/libsimdjson-dev_*_arm64.deb "$simdjson"
  sed -i 's#${_IMPORT_PREFIX}/lib/aarch64-linux-gnu/libsimdjson#/usr/lib/aarch64-linux-gnu/libsimdjson#' \
    "$simdjson"/usr/lib/aarch64-linux-gnu/cmake/simdjson/simdjsonTargets-*.cmake
fi

qemu="$(command -v qemu-aarch64-static)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DAMBRELIS_BUILD_TESTS=ON -DAMBRELIS_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/aarch64-linux-gnu.cmake" \
  -DAMBRELIS_QEMU_AARCH64="$qemu" \
  -Dsimdjson_DIR="$simdjson/usr/lib/aarch64-linux-gnu/cmake/simdjson" >/dev/null
cmake --build "$build" -j"$jobs"
step "built"

# The end-to-end harness starts the server (and its clock probe) through the emulator named here.
(cd "$build" && AMBRELIS_TEST_EMULATOR="$qemu" ctest --output-on-failure -j"$jobs" -LE browser)
step "tested under $qemu"

(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/ambrelis_*_arm64.deb)"
lintian --fail-on error "$deb"
step "packaged $(scripts/package-size.sh "$deb"), lintian without errors"
