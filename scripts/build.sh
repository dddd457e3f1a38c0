#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json, each in its own directory:
#   scripts/build.sh           release: build/, the server with every test, warnings as errors
#   scripts/build.sh server    build-server/, the server alone
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
