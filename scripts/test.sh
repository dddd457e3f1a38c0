#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, end-to-end and browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh release
cd build
ctest --output-on-failure -j"$(nproc)"
