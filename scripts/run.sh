#!/usr/bin/env bash
# Installs what is missing, builds, and runs the server with its defaults
# (port 3000, static/ and data/ of this checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
scripts/build.sh server
exec build-server/pi-kiosk/ambrelis_pi_kiosk
