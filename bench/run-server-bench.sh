#!/usr/bin/env bash
# The kiosk server's benchmarks, everything on 127.0.0.1 (figures in bench/README.md):
#   sky      ambrelis_sky_bench: compute_sky with the full star catalogue and active.tle, the star
#            step beside a plain trigonometry loop, catalogue parsing, publication (Google Benchmark)
#   startup  spawn to listening and to the first answer, without a star catalogue (and with it)
#   memory   VmRSS / VmHWM of the server with the full star catalogue and active.tle, after a few snapshots
#   stream   2,000 clients of /api/v1/sky/stream: every snapshot to every client, delays, memory per stream
#   wrk      requests/s of GET /api/v1/health, a 15 KB static file and GET /api/v1/sky, side by side
#            with nginx answering the same health body (`return 200`) and serving the same file and
#            the same snapshot bytes (two nginx: sendfile on and off), in rounds that alternate the servers
#
#   bench/run-server-bench.sh [SECTION...]      default: all sections in the order above
# Environment: BUILD_DIR (default build-bench), OUT_DIR (raw results), ROUNDS (wrk rounds, 6),
#   DURATION (seconds per wrk run, 5), CONNECTIONS (wrk, 64), CLIENTS (stream clients, 2000),
#   SNAPSHOTS (followed per fan-out run, 8), STARTS (start-up runs, 11).
# Needs: scripts/install-deps.sh bench (libbenchmark-dev, nginx, wrk).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build-bench}"
out_dir="${OUT_DIR:-$build_dir/server-bench-results}"
rounds="${ROUNDS:-6}"
duration="${DURATION:-5}"
connections="${CONNECTIONS:-64}"
clients="${CLIENTS:-2000}"
snapshots="${SNAPSHOTS:-8}"
starts="${STARTS:-11}"
sections=("$@")
[ ${#sections[@]} -eq 0 ] && sections=(sky startup memory stream wrk)

server_bin="$build_dir/pi-kiosk/ambrelis_pi_kiosk"
tools="$build_dir/bench"
catalogue="$repo/data/hipparcos_full.json"
active="$repo/tests/data/active.tle"
visual="$repo/tests/data/visual.tle"
workers="$(nproc)"  # the server runs one I/O thread per processor

source "$repo/bench/server/loopback_server.sh"

mkdir -p "$out_dir"
work="$(mktemp -d /tmp/ambrelis-server-bench.XXXXXX)"
chmod 755 "$work"  # nginx's workers run as an unprivileged user and must read the files
nginx_pids=()

cleanup() {
  stop_servers
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

# 2,000 streams need as many descriptors in the server and in the client.
ulimit -n "$(ulimit -Hn)"

# start_nginx NAME SENDFILE: one nginx on its own port, recorded in $nginx_port.
start_nginx() {
  nginx_port="$(free_port)"
  local prefix="$work/nginx-$1"
  mkdir -p "$prefix"
  sed -e "s|@WORKERS@|$workers|" -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$nginx_port|" -e "s|@ROOT@|$work/static|" \
    -e "s|@SENDFILE@|$2|" -e "s|@HEALTH@|$(cat "$work/health.json")|" \
    "$repo/bench/server/nginx.conf.in" >"$prefix/nginx.conf"
  nginx -p "$prefix" -c "$prefix/nginx.conf" -g 'daemon off;' 2>>"$out_dir/nginx.log" &
  nginx_pids+=($!)
  wait_listening "$nginx_port"
}

stop_nginx() {
  local pid
  for pid in "${nginx_pids[@]}"; do
    kill -QUIT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  nginx_pids=()
}

# save_body PATH FILE: the body of the running server's GET PATH (python3 comes with the bench
# packages; no curl needed).
save_body() {
  python3 -c 'import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=10) as answer:
    open(sys.argv[2], "wb").write(answer.read())' "http://127.0.0.1:$server_port$1" "$2"
}
save_sky() { save_body /api/v1/sky "$1"; }

memory_line() {
  awk '/^(VmRSS|VmHWM|RssAnon|RssFile):/ { printf "%s %s %s  ", $1, $2, $3 } END { print "" }' "/proc/$1/status"
}

log "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(uname -r)"
log "date: $(date -u +%FT%TZ); commit $(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- pi-kiosk core sgp4 || echo ' + uncommitted changes')"
log "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

log "building (Release, benchmarks on) in $build_dir"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DAMBRELIS_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)" \
  --target ambrelis_pi_kiosk ambrelis_sky_bench ambrelis_startup_probe ambrelis_stream_fanout >/dev/null

# A 15 KB stylesheet, the same file for both servers.
write_static_file

run_sky() {
  log "sky: ambrelis_sky_bench, 5 repetitions (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  "$tools/ambrelis_sky_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out_dir/sky_bench.json" --benchmark_out_format=json
  log "sky: load_stars of the full catalogue in a fresh process, 5 times"
  for _ in 1 2 3 4 5; do "$tools/ambrelis_sky_bench" --cold-load-stars; done | tee "$out_dir/cold_load_stars.txt"
}

run_startup() {
  local port
  port="$(free_port)"
  write_config "$work/startup.toml" "$port" "$visual"
  log "startup: $starts starts without a star catalogue (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  AMBRELIS_CONFIG="$work/startup.toml" AMBRELIS_STAR_CATALOG="$work/no-such-catalogue.json" \
    "$tools/ambrelis_startup_probe" "$port" "$starts" "$server_bin" | tee "$out_dir/startup_no_catalogue.txt"
  log "startup: $starts starts with the full star catalogue"
  AMBRELIS_CONFIG="$work/startup.toml" AMBRELIS_STAR_CATALOG="$catalogue" \
    "$tools/ambrelis_startup_probe" "$port" "$starts" "$server_bin" | tee "$out_dir/startup_full_catalogue.txt"
}

run_memory() {
  log "memory: the server with the full star catalogue and active.tle, after 3 snapshots of 16,069 sets"
  start_server memory "$active" "$catalogue"
  wait_for_snapshots memory 16069 3
  echo "server pid $server_pid: $(memory_line "$server_pid")" | tee "$out_dir/memory.txt"
  stop_server
}

# fanout NAME TLE_FILE SETS: one fresh server, $clients streams, $snapshots publications followed.
fanout() {
  start_server "stream-$1" "$2" "$catalogue"
  wait_for_snapshots "stream-$1" "$3" 1
  save_sky "$work/body.json"
  log "stream ($1): $clients clients, snapshot of $(stat -c %s "$work/body.json") bytes (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  echo "server before: $(memory_line "$server_pid")" | tee "$out_dir/stream_$1.txt"
  "$tools/ambrelis_stream_fanout" "$server_port" "$clients" "$snapshots" "$server_pid" | tee -a "$out_dir/stream_$1.txt" ||
    echo "fan-out: not every client received every snapshot" | tee -a "$out_dir/stream_$1.txt"
  echo "server after: $(memory_line "$server_pid")" | tee -a "$out_dir/stream_$1.txt"
  stop_server
}

run_stream() {
  fanout active "$active" 16069
  fanout visual "$visual" 157
}

run_wrk() {
  log "wrk: $rounds rounds of ${duration}s runs, $workers threads, $connections connections"
  rm -f "$out_dir/wrk.tsv" "$out_dir/wrk_runs.txt"
  start_server wrk "$active" "$catalogue"
  wait_for_snapshots wrk 16069 1
  # nginx serves the bytes of one snapshot of this server as a file.
  save_sky "$work/static/sky.json"
  chmod a+r "$work/static/sky.json"
  # nginx answers GET /api/v1/health with `return 200` and the same body (JSON: no "'" or "|").
  save_body /api/v1/health "$work/health.json"
  start_nginx sendfile on
  local nginx="127.0.0.1:$nginx_port" nginx_pid="${nginx_pids[-1]}"
  start_nginx copy off
  local nginx_copy="127.0.0.1:$nginx_port" nginx_copy_pid="${nginx_pids[-1]}"
  local server="127.0.0.1:$server_port"
  log "snapshot body $(stat -c %s "$work/static/sky.json") bytes; server $server, nginx $nginx (sendfile on), $nginx_copy (off)"
  for round in $(seq "$rounds"); do
    log "round $round"
    wrk_run "$round" server-health "$server_pid" "http://$server/api/v1/health"
    wrk_run "$round" nginx-health "$nginx_pid" "http://$nginx/api/v1/health"
    wrk_run "$round" server-static "$server_pid" "http://$server/file15k.css"
    wrk_run "$round" nginx-static "$nginx_pid" "http://$nginx/file15k.css"
    wrk_run "$round" nginx-copy-static "$nginx_copy_pid" "http://$nginx_copy/file15k.css"
    wrk_run "$round" server-sky "$server_pid" "http://$server/api/v1/sky"
    wrk_run "$round" nginx-sky "$nginx_pid" "http://$nginx/sky.json"
    wrk_run "$round" nginx-copy-sky "$nginx_copy_pid" "http://$nginx_copy/sky.json"
  done
  echo "server after wrk: $(memory_line "$server_pid")" | tee "$out_dir/memory_after_wrk.txt"
  stop_nginx
  stop_server

  log "wrk summary"
  python3 "$repo/bench/server/wrk_summary.py" "$out_dir/wrk.tsv" | tee "$out_dir/wrk_summary.txt"
}

for section in "${sections[@]}"; do
  case "$section" in
    sky) run_sky ;;
    startup) run_startup ;;
    memory) run_memory ;;
    stream) run_stream ;;
    wrk) run_wrk ;;
    *) echo "unknown section: $section (sky, startup, memory, stream, wrk)" >&2; exit 2 ;;
  esac
done
log "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); raw results in $out_dir"
