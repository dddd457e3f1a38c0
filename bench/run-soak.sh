#!/usr/bin/env bash
# Soak and hostile load: the Release server with the full star catalogue and all of active.tle
# (from its element-set cache; the source answers 403 throughout) under, at once,
#   wrk on GET /api/v1/sky, 2,000 stream clients that read, 200 that never read, 1,000 clients
#   that send a request head one byte every 2 s,
# for SOAK_SECONDS; then the clients leave and the server idles for SETTLE_SECONDS. Every
# SAMPLE_SECONDS it samples the server's resident memory and open descriptors and the time of a
# plain GET /api/v1/health, prints the series, and says whether memory and descriptors came back
# to their level before the load.
#
#   bench/run-soak.sh                   SOAK_SECONDS=3600 SETTLE_SECONDS=120 SAMPLE_SECONDS=30
# Environment: BUILD_DIR (default build-bench), READERS, NON_READERS, SLOW_HEADERS, WRK_CONNECTIONS.
# Needs: scripts/install-deps.sh bench (wrk).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build-bench}"
soak_s="${SOAK_SECONDS:-3600}"
settle_s="${SETTLE_SECONDS:-120}"
sample_s="${SAMPLE_SECONDS:-30}"
readers="${READERS:-2000}"
non_readers="${NON_READERS:-200}"
slow_headers="${SLOW_HEADERS:-1000}"
wrk_connections="${WRK_CONNECTIONS:-32}"

cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DAMBRELIS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target ambrelis_pi_kiosk >/dev/null

ulimit -n "$(ulimit -Hn)"
work="$(mktemp -d /tmp/ambrelis-soak.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The element-set source: 403 to every request, as the public source answers a client that asks too often.
source_port="$(free_port)"
python3 - "$source_port" >/dev/null 2>&1 <<'PY' &
import http.server, sys
class Refuse(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(403); self.send_header("content-length", "10"); self.end_headers(); self.wfile.write(b"Forbidden\n")
    def log_message(self, *args): pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Refuse).serve_forever()
PY
pids+=($!)

port="$(free_port)"
cp "$repo/tests/data/active.tle" "$work/tle-cache.txt"
cat >"$work/config.toml" <<TOML
[server]
bind_addr = "127.0.0.1:$port"
static_dir = "$repo/static"
[tle]
url = "http://127.0.0.1:$source_port/tle"
cache_file = "$work/tle-cache.txt"
TOML
AMBRELIS_CONFIG="$work/config.toml" AMBRELIS_LOG=warn "$build_dir/pi-kiosk/ambrelis_pi_kiosk" >"$work/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
# Until the first snapshot (with the cached sets) is served.
python3 - "$port" <<'PY'
import sys, time, urllib.request
for _ in range(300):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/api/v1/sky", timeout=1) as reply:
            if reply.status == 200:
                break
    except Exception:
        time.sleep(0.1)
PY

sample() {  # phase
  local rss fds probe
  rss="$(awk '/VmRSS/ {print $2}' "/proc/$server_pid/status")"
  fds="$(ls "/proc/$server_pid/fd" | wc -l)"
  probe="$(python3 - "$port" <<'PY'
import socket, sys, time
start = time.monotonic()
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), 10) as s:
    s.sendall(b"GET /api/v1/health HTTP/1.1\r\nhost: soak\r\nconnection: close\r\n\r\n")
    reply = b""
    while chunk := s.recv(4096):
        reply += chunk
ok = reply.startswith(b"HTTP/1.1 200")
print(f"{(time.monotonic() - start) * 1000:.1f}ms" if ok else "FAILED")
PY
)"
  printf '%8s  %-8s  rss=%6d KiB  fds=%5d  health=%s\n' "$(( $(date +%s) - t0 ))s" "$1" "$rss" "$fds" "$probe"
  echo "$rss $fds" >"$work/last-sample"
}

t0="$(date +%s)"
echo "== server pid $server_pid on port $port; soak ${soak_s}s, settle ${settle_s}s, a sample every ${sample_s}s"
sample idle
read -r base_rss base_fds <"$work/last-sample"

python3 "$repo/bench/soak/hostile_clients.py" "$port" "$soak_s" --readers "$readers" \
  --non-readers "$non_readers" --slow-headers "$slow_headers" >"$work/clients.json" &
clients_pid=$!
wrk -t1 -c"$wrk_connections" -d"${soak_s}s" --latency "http://127.0.0.1:$port/api/v1/sky" >"$work/wrk.txt" 2>&1 &
wrk_pid=$!
pids+=("$clients_pid" "$wrk_pid")

peak_rss="$base_rss"; peak_fds="$base_fds"
end=$(( $(date +%s) + soak_s ))
while [ "$(date +%s)" -lt "$end" ]; do
  sleep "$sample_s"
  sample load
  read -r rss fds <"$work/last-sample"
  [ "$rss" -gt "$peak_rss" ] && peak_rss="$rss"
  [ "$fds" -gt "$peak_fds" ] && peak_fds="$fds"
done
wait "$clients_pid" "$wrk_pid" || true
end=$(( $(date +%s) + settle_s ))
while [ "$(date +%s)" -lt "$end" ]; do
  sleep "$sample_s"
  sample after
done
read -r end_rss end_fds <"$work/last-sample"

echo "== clients: $(cat "$work/clients.json")"
echo "== wrk on /api/v1/sky: $(grep -E 'Requests/sec|requests in' "$work/wrk.txt" | tr -s ' ' | tr '\n' ' ')"
echo "== resident memory: start ${base_rss} KiB, peak ${peak_rss} KiB, end ${end_rss} KiB"
echo "== descriptors:     start ${base_fds}, peak ${peak_fds}, end ${end_fds}"
[ "$end_fds" -le "$base_fds" ] && echo "descriptors: back to the idle count" || echo "descriptors: NOT back ($end_fds > $base_fds)"
[ "$end_rss" -le $(( base_rss * 5 / 4 + 4096 )) ] && echo "memory: back to its level (within 25 % + 4 MiB)" \
  || echo "memory: NOT back to its level"
if grep -q "ERROR" "$work/server.log"; then
  echo "== server errors other than the refused downloads:"
  grep "ERROR" "$work/server.log" | grep -v "TLE fetch failed" | head -5 || true
fi
