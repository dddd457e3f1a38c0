# Sourced by bench/run-server-bench.sh and bench/compare.sh: the kiosk server on 127.0.0.1 with a
# configuration of its own, and wrk runs against it with the server's processor time per request.
#
# The caller sets, before calling these functions:
#   repo         the checkout whose bench/ and tests/data are used
#   work         a temporary directory (configurations, the static files under $work/static)
#   out_dir      where server logs and wrk outputs go
#   server_bin   the server binary start_server runs (may change between calls)
#   workers      wrk threads (the server runs one I/O thread per processor)
#   connections  wrk connections; duration: seconds per wrk run
# and removes $work and calls stop_servers on exit.

server_pid=""
server_port=""
server_pids=()

log() { echo "== $*"; }

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits (at most 10 s) until 127.0.0.1:$1 accepts connections.
wait_listening() {
  local port="$1"
  for _ in $(seq 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on 127.0.0.1:$port" >&2
  return 1
}

# write_config FILE PORT TLE_FILE: the server on 127.0.0.1:PORT, the element sets read from a local
# file (never the network), the static files of $work/static, defaults otherwise.
write_config() {
  cat >"$1" <<EOF
[server]
bind_addr = "127.0.0.1:$2"
static_dir = "$work/static"
max_stars = 40

[tle]
url = "file://$3"
refresh_hours = 6
EOF
}

# start_server NAME TLE_FILE STAR_CATALOGUE: runs $server_bin, sets $server_pid and $server_port.
start_server() {
  server_port="$(free_port)"
  write_config "$work/$1.toml" "$server_port" "$2"
  AMBRELIS_CONFIG="$work/$1.toml" AMBRELIS_STAR_CATALOG="$3" "$server_bin" >"$out_dir/$1.log" 2>&1 &
  server_pid=$!
  server_pids+=("$server_pid")
  wait_listening "$server_port"
}

# Stops the server of the last start_server.
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}

# Stops every server started here (by process id).
stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  server_pids=()
  server_pid=""
}

# Waits (at most 60 s) until the server logged "TLEs refreshed" with $2 sets, then for $3 more
# snapshots (3 s each) plus one, so that snapshots with every set have been published. $1: log name.
wait_for_snapshots() {
  local name="$1" want="$2" more="$3"
  for _ in $(seq 120); do
    grep -q "TLEs refreshed count=$want\$" "$out_dir/$name.log" && break
    sleep 0.5
  done
  grep -q "TLEs refreshed count=$want\$" "$out_dir/$name.log" || { echo "$name: no \"TLEs refreshed count=$want\"" >&2; return 1; }
  sleep $((3 * more + 3))
}

# write_static_file: the 15 KB stylesheet (15,360 bytes) served as $work/static/file15k.css.
write_static_file() {
  mkdir -p "$work/static"
  python3 - "$work/static/file15k.css" <<'EOF'
import sys
rule = ".sky-row-%05d { margin: 0 auto; padding: 2px 4px; color: #c8d0e0; }\n"
text = "".join(rule % i for i in range(400))[:15360]
open(sys.argv[1], "w").write(text)
EOF
  chmod -R a+rX "$work/static"
}

# Processor time (user + system, milliseconds) used so far by a process and its children's
# threads: the kiosk server is one process; nginx's work is done by the worker processes of its
# master, which are summed.
child_pids() {
  local parent="$1" f line fields
  for f in /proc/[0-9]*/stat; do
    { read -r line <"$f"; } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"  # state, parent, ...
    if [ "${fields[1]}" = "$parent" ]; then f="${f#/proc/}"; echo "${f%/stat}"; fi
  done
}

process_cpu_ms() {
  local pids="$1 $(child_pids "$1" | xargs)"
  local pid ticks=0
  for pid in $pids; do
    ticks=$((ticks + $(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat")))
  done
  echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

# wrk_run ROUND NAME PID URL: one wrk run against the server process PID; appends a line to
# $out_dir/wrk.tsv: round, name, requests/s, requests, processor ms of PID during the run, load.
wrk_run() {
  local round="$1" name="$2" pid="$3" url="$4" rps requests cpu_before cpu_after
  cpu_before="$(process_cpu_ms "$pid")"
  wrk -t"$workers" -c"$connections" -d"${duration}s" --latency "$url" >"$work/wrk.out" 2>&1
  cpu_after="$(process_cpu_ms "$pid")"
  { echo "== round $round, $name, $url"; cat "$work/wrk.out"; } >>"$out_dir/wrk_runs.txt"
  if grep -q 'Non-2xx' "$work/wrk.out"; then echo "wrk $name: error answers" >&2; fi
  rps="$(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.out")"
  requests="$(awk '/ requests in / { print $1 }' "$work/wrk.out")"
  echo "$round $name $rps $requests $((cpu_after - cpu_before)) $(cut -d' ' -f1 /proc/loadavg)" >>"$out_dir/wrk.tsv"
  printf '  %-18s %10s req/s, %6s ms processor  (load average %s)\n' "$name" "$rps" \
    "$((cpu_after - cpu_before))" "$(load_average)"
}
