#!/usr/bin/env bash
# Builds the Debian package from a configured build directory, checks it with lintian, installs it on
# this machine, checks the installed unit (systemd-analyze verify and security), runs the installed
# server as the unit would (its user, working directory, binary, configuration, cache directory and
# umask) on a loopback port with the element sets of tests/data, checks what it serves, the element-set
# cache it writes, its metrics under promtool (before the first sky, after it, after failed downloads)
# and that every system call it made is one the unit's filter allows, then removes and purges the
# package and checks that nothing of it is left but the system user.
#
#   tests/package/test-deb.sh [BUILD_DIR]      (default build/, as left by scripts/test.sh; run as root)
#
# It refuses to run when the package is already installed (it would remove it), and forbids service
# starts while it installs (policy-rc.d), so that the unit never starts and downloads on its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo="$(pwd)"
build="$(cd "${1:-build}" && pwd)"
started=$SECONDS
step() { printf 'test-deb: %s (%ds)\n' "$1" "$((SECONDS - started))"; }
fail() { echo "test-deb: FAILED: $*" >&2; exit 1; }

scripts/install-deps.sh package
if dpkg-query -W -f='${Status}' ambrelis 2>/dev/null | grep -q installed; then
  fail "the package ambrelis is installed on this machine; remove it first (dpkg --purge ambrelis)"
fi

# The wall-clock library of the end-to-end tests holds the server before its first sky.
cmake --build "$build" --target ambrelis_pi_kiosk ambrelis_fake_wall_clock -j2 >/dev/null
rm -f "$build"/ambrelis_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/ambrelis_*_amd64.deb)"
step "built $(scripts/package-size.sh "$deb")"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\):/test-deb:   \1:/p'

lintian_out="$build/lintian.txt"
lintian --fail-on error "$deb" >"$lintian_out" 2>&1 || { cat "$lintian_out" >&2; fail "lintian reports errors"; }
step "lintian: $(grep -c '^E:' "$lintian_out" || true) errors, $(grep -c '^W:' "$lintian_out" || true) warnings"
sed 's/^/test-deb:   /' "$lintian_out"

work="$(mktemp -d /tmp/ambrelis-deb-XXXXXX)"
policy=/usr/sbin/policy-rc.d
own_policy=0
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && stop_server
  if dpkg-query -W -f='${Status}' ambrelis 2>/dev/null | grep -q installed; then
    dpkg --purge ambrelis >/dev/null 2>&1 || true
  fi
  [ "$own_policy" = 1 ] && rm -f "$policy"
  rm -rf "$work"
}
trap cleanup EXIT

# Every file whose name holds the package's name, outside this test's own directories: after the purge
# nothing may be there that was not there before.
ambrelis_paths() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path /work -o -path /home -o -path /root -o -path "$repo" -o -path "$build" \) -prune \
    -o -name '*ambrelis*' -print 2>/dev/null | sort
}
ambrelis_paths >"$work/paths-before.txt"

if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
fi

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
step "installed"

unit=/lib/systemd/system/ambrelis-pi-kiosk.service
for path in /usr/bin/ambrelis_pi_kiosk /usr/share/ambrelis/static/index.html \
            /usr/share/ambrelis/data/hipparcos_full.json /etc/ambrelis/config.toml "$unit" \
            /usr/lib/systemd/user/kiosk-browser.service /usr/share/ambrelis/kiosk-browser.sh; do
  [ -e "$path" ] || fail "$path is not installed"
done
dpkg-query -W -f='${Conffiles}\n' ambrelis | grep -q '^ /etc/ambrelis/config.toml ' \
  || fail "/etc/ambrelis/config.toml is not a conffile"
getent passwd ambrelis >/dev/null || fail "no system user ambrelis"
[ -L /etc/systemd/system/multi-user.target.wants/ambrelis-pi-kiosk.service ] || fail "the unit is not enabled"

systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
security="$(systemd-analyze security --offline=true "$unit" | tail -n 1)"
exposure="$(sed -E 's/.*: ([0-9.]+) .*/\1/' <<<"$security")"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || fail "unit exposure $exposure above 2.5"
step "unit verified; ${security#→ }"

# The server as the unit runs it: its binary, user, working directory, configuration file, umask and
# cache directory (made as systemd makes CacheDirectory=); in the configuration only the address (a
# free loopback port) and the element-set source are changed, and every proxy points at a closed local
# port, so nothing leaves the machine.
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
working_dir="$(sed -n 's/^WorkingDirectory=//p' "$unit")"
user="$(sed -n 's/^User=//p' "$unit")"
config="$(sed -n 's/^Environment=AMBRELIS_CONFIG=//p' "$unit")"
umask_value="$(sed -n 's/^UMask=//p' "$unit")"
cache_dir="/var/cache/$(sed -n 's/^CacheDirectory=//p' "$unit")"
cache_file="$(sed -n 's/^cache_file = "\(.*\)"$/\1/p' "$config")"
[ "$(dirname "$cache_file")" = "$cache_dir" ] \
  || fail "the packaged cache_file ($cache_file) is not in the unit's cache directory ($cache_dir)"
install -d -o "$user" -g "$user" -m 755 "$cache_dir"
cp "$repo/tests/data/visual.tle" "$work/visual.tle"
cp "$build/tests/libambrelis_fake_wall_clock.so" "$work/"
chmod 755 "$work" && chmod 644 "$work/visual.tle" "$work/libambrelis_fake_wall_clock.so"

port=""
# start_server URL [NAME=VALUE ...]: the installed server on a new loopback port reading URL, run
# through "${wrap[@]}" (strace, or nothing); returns once the port accepts connections.
wrap=()
start_server() {
  local url="$1" run="$work/run-$((++runs))"
  shift
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  sed -e "s#^bind_addr = .*#bind_addr = \"127.0.0.1:$port\"#" -e "s#^url = .*#url = \"$url\"#" "$config" >"$run.toml"
  grep -q "127.0.0.1:$port" "$run.toml" && grep -qF "\"$url\"" "$run.toml" \
    || fail "the installed configuration has no bind_addr or url line to change"
  chmod 644 "$run.toml"
  server_log="$run.log"
  (cd "$working_dir" && umask "$umask_value" && exec setpriv --reuid="$user" --regid="$user" --clear-groups "${wrap[@]}" \
     env -i PATH=/usr/bin:/bin AMBRELIS_CONFIG="$run.toml" \
     http_proxy=http://127.0.0.1:1 https_proxy=http://127.0.0.1:1 all_proxy=http://127.0.0.1:1 \
     HTTPS_PROXY=http://127.0.0.1:1 ALL_PROXY=http://127.0.0.1:1 no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 "$@" \
     $exec_start) >"$server_log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || { cat "$server_log" >&2; fail "the installed server exited"; }
    sleep 0.1
  done
  cat "$server_log" >&2
  fail "the installed server does not accept connections"
}
# Under strace the server is strace's child: killed first, so that strace does not leave it running.
stop_server() {
  local children
  children="$(cat /proc/"$server_pid"/task/*/children 2>/dev/null || true)"
  kill -KILL ${children:-$server_pid} 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
runs=0
# lint_metrics MOMENT: GET /metrics of the running server, checked by promtool.
lint_metrics() {
  python3 -c 'import sys, urllib.request as r
sys.stdout.write(r.build_opener(r.ProxyHandler({})).open(f"http://127.0.0.1:{sys.argv[1]}/metrics", timeout=10).read().decode())' \
    "$port" >"$work/metrics-$1.txt" || fail "GET /metrics $1"
  promtool check metrics <"$work/metrics-$1.txt" >"$work/promtool.txt" 2>&1 \
    || { cat "$work/metrics-$1.txt" "$work/promtool.txt" >&2; fail "promtool check metrics $1"; }
}

# Every system call of the server is recorded (strace, run as the unit's user), to be checked against
# the unit's system-call filter below: CI has no running systemd to apply the filter itself.
trace="$work/syscalls.trace"
install -o "$user" -m 600 /dev/null "$trace"
wrap=(strace -f -qq -o "$trace")
start_server "file://$work/visual.tle"
wrap=()
sets="$(grep -c '^1 ' "$work/visual.tle")"
python3 tests/package/check_served.py "$port" "$working_dir/static" "$sets" \
  || { cat "$server_log" >&2; fail "what the installed server serves"; }
grep -q 'star catalog loaded.*count=118216' "$server_log" \
  || { cat "$server_log" >&2; fail "the installed star catalogue was not loaded in full"; }
lint_metrics "after the first sky"
# The download's text, kept for the next start, readable by the server's user alone (UMask=0077).
for _ in $(seq 1 50); do
  cmp -s "$cache_file" "$work/visual.tle" && break
  sleep 0.1
done
[ "$(stat -c '%U %a' "$cache_file" 2>/dev/null)" = "$user 600" ] && cmp -s "$cache_file" "$work/visual.tle" \
  || { ls -l "$cache_dir" >&2; fail "$cache_file is not the downloaded text, owned by $user with mode 600"; }
stop_server
step "installed server served page, health, sky and passes as user $user, kept its cache in $cache_dir"

# Before any sky (a wall clock before 1970 gives none), and after downloads that failed (a closed port;
# the sets come from the cache): promtool accepts every scrape.
start_server http://127.0.0.1:1/tle.txt LD_PRELOAD="$work/libambrelis_fake_wall_clock.so" AMBRELIS_TEST_WALL_CLOCK=-86400
lint_metrics "before the first sky"
grep -q '^ambrelis_snapshot_age_seconds ' "$work/metrics-before the first sky.txt" \
  && fail "a snapshot exists in the run that should have none"
stop_server
start_server http://127.0.0.1:1/tle.txt
for _ in $(seq 1 100); do
  grep -q 'TLE fetch failed' "$server_log" && break
  sleep 0.1
done
lint_metrics "after failed downloads"
grep -qE '^ambrelis_tle_downloads_total\{outcome="failed"\} [1-9]' "$work/metrics-after failed downloads.txt" \
  || { cat "$server_log" >&2; fail "no failed download counted"; }
stop_server
step "promtool check metrics passed before the first sky, after it and after failed downloads"

# The filter's groups expanded to system calls: allowed by the unit's SystemCallFilter= lines without
# "~", denied by those with it.
expand() {
  systemd-analyze syscall-filter "$1" | sed '1d; /^ *#/d; s/ //g; /^$/d' | while read -r name; do
    case "$name" in @*) expand "$name" ;; *) echo "$name" ;; esac
  done
}
filter_calls() {  # "allowed" or "denied"
  local line entry
  sed -n 's/^SystemCallFilter=//p' "$unit" | while read -r line; do
    case "$line" in ~*) [ "$1" = denied ] || continue; line="${line#\~}" ;; *) [ "$1" = allowed ] || continue ;; esac
    for entry in $line; do
      case "$entry" in @*) expand "$entry" ;; *) echo "$entry" ;; esac
    done
  done | sort -u
}
sed -E 's/^[0-9]+ +//' "$trace" | grep -oE '^[a-z_0-9]+\(' | tr -d '(' | sort -u >"$work/used.txt"
filter_calls allowed >"$work/allowed.txt"
filter_calls denied >"$work/denied.txt"
[ -s "$work/used.txt" ] && [ -s "$work/allowed.txt" ] && [ -s "$work/denied.txt" ] || fail "no system calls to compare"
outside="$(comm -23 "$work/used.txt" "$work/allowed.txt") $(comm -12 "$work/used.txt" "$work/denied.txt")"
[ -z "${outside// /}" ] || fail "system calls outside the unit's filter: $outside"
step "its $(wc -l <"$work/used.txt") different system calls are all inside the unit's filter"

dpkg -r ambrelis >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
[ -e /usr/bin/ambrelis_pi_kiosk ] && fail "/usr/bin/ambrelis_pi_kiosk left after removal"
[ -e /usr/share/ambrelis ] && fail "/usr/share/ambrelis left after removal"
[ -e /etc/ambrelis/config.toml ] || fail "the configuration went with removal (it stays until purge)"
[ -e "$cache_file" ] || fail "the element-set cache went with removal (it stays until purge)"
touch "$cache_file.validators"  # what a source with an ETag leaves beside the cache
dpkg --purge ambrelis >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
dpkg-query -W -f='${Status}' ambrelis 2>/dev/null | grep -q 'installed' && fail "still installed after purge"
# Nothing is left but the system user and its group, which deploy/README.md says stay.
left="$(ambrelis_paths | comm -13 "$work/paths-before.txt" -)"
[ -z "$left" ] || fail "left after purge: $(echo $left)"
getent passwd "$user" >/dev/null && getent group "$user" >/dev/null || fail "the system user went with the purge"
step "removed and purged cleanly: nothing left but the system user $user"
