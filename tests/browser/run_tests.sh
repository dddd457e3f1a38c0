#!/usr/bin/env bash
# Installs playwright-core as pinned by package-lock.json into a work directory
# (normally the build directory) and runs the browser tests of the kiosk page.
#   run_tests.sh WORK_DIR
# Needs KIOSK_SERVER_BINARY and KIOSK_FAKE_WALL_CLOCK (CTest sets both).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${1:?usage: run_tests.sh WORK_DIR}"
chromium="${KIOSK_CHROMIUM:-/usr/bin/chromium}"

for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh test" >&2; exit 1; }
done
[ -x "$chromium" ] || { echo "$chromium is missing: run scripts/install-deps.sh test" >&2; exit 1; }

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --loglevel=error)

export KIOSK_NODE_MODULES="$work/node_modules" KIOSK_CHROMIUM="$chromium"
cd "$here"
exec node --test satellite_motion.test.mjs page_logic.test.mjs tonight.test.mjs kiosk_page.test.mjs
