#!/usr/bin/env bash
# Computations on request under abandoned load: the Release server with all of active.tle (read by
# file://, no star catalogue needed) answers a position lookup and a 3-day ISS pass query while 40
# requests for 30-day passes of a geostationary satellite arrive, each closed as soon as it is sent
# (bench/soak/abandoned_passes.py). Prints one JSON line per round and the server's prediction
# figures from /metrics.
#
#   bench/run-abandoned-passes.sh            ROUNDS=5 ABANDONED=40
# Environment: BUILD_DIR (default build, relative to the repository; its server target is built).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "$repo" && realpath -m "${BUILD_DIR:-build}")"
rounds="${ROUNDS:-5}"
abandoned="${ABANDONED:-40}"

cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target ambrelis_pi_kiosk >/dev/null

work="$(mktemp -d /tmp/ambrelis-abandoned.XXXXXX)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/config.toml" <<TOML
[server]
bind_addr = "127.0.0.1:$port"
static_dir = "$work/none"
[tle]
url = "file://$repo/tests/data/active.tle"
TOML
(cd "$work" && AMBRELIS_CONFIG="$work/config.toml" AMBRELIS_STAR_CATALOG="$work/none.json" AMBRELIS_LOG=warn \
  exec "$build_dir/pi-kiosk/ambrelis_pi_kiosk" >"$work/server.log" 2>&1) &
server_pid=$!

for _ in $(seq 1 300); do
  count="$(curl -s -X POST "http://127.0.0.1:$port/api/v1/tle/refresh" 2>/dev/null || true)"
  [[ "$count" == '{"tle_count":16069}' ]] && break
  sleep 0.1
done
[[ "$count" == '{"tle_count":16069}' ]] || { echo "the server did not load active.tle" >&2; cat "$work/server.log" >&2; exit 1; }

python3 "$repo/bench/soak/abandoned_passes.py" "$port" --abandoned "$abandoned" --rounds "$rounds"
curl -s "http://127.0.0.1:$port/metrics" | grep -E '^ambrelis_(pass_prediction_seconds|http_requests_total\{route="/api/v1/satellites)'
