#!/usr/bin/env bash
# Starts Chromium full screen on the kiosk page, once the server answers.
#   deploy/kiosk-browser.sh [PAGE_URL]
# PAGE_URL defaults to http://127.0.0.1:3000/ (add ?sat=...&min_alt=...&days=...).
# Run it inside the graphical session of the kiosk user (see kiosk-browser.service).
set -euo pipefail
url="${1:-http://127.0.0.1:3000/}"
origin="$(printf '%s' "$url" | sed -E 's#^(https?://[^/]+).*#\1#')"

browser="$(command -v chromium || command -v chromium-browser || true)"
[ -n "$browser" ] || { echo "chromium is not installed (apt-get install chromium)" >&2; exit 1; }

# The page copes with a server that is not up yet, but a browser started before
# the network stack shows an error page instead: wait for the server first.
for _ in $(seq 1 120); do
  curl -fsS -o /dev/null "$origin/api/v1/health" && break
  sleep 1
done

# A profile of its own, so that a crash or power cut never brings up a "restore
# pages" prompt in front of the sky.
profile="${XDG_RUNTIME_DIR:-/tmp}/ambrelis-kiosk-profile"
rm -rf "$profile"

exec "$browser" \
  --kiosk "$url" \
  --user-data-dir="$profile" \
  --no-first-run \
  --noerrdialogs \
  --disable-infobars \
  --disable-session-crashed-bubble \
  --disable-translate \
  --disable-features=Translate,MediaRouter \
  --disable-pinch \
  --overscroll-history-navigation=0 \
  --check-for-update-interval=31536000
