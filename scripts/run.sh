#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server with its defaults
# (port 3000, static/ and data/ of this checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/build.sh -DAMBRELIS_BUILD_TESTS=OFF
exec build/pi-kiosk/ambrelis_pi_kiosk
