#!/usr/bin/env bash
# Start-up of the server, from spawn to the first answer and to the first snapshot, for one build or
# for several side by side (figures in bench/README.md):
#
#   bench/run-startup.sh BUILD_DIR [BUILD_DIR...]
#
# Each build must hold the Release server (target ambrelis_pi_kiosk); the probe is the first build's
# (-DAMBRELIS_BUILD_BENCH=ON, target ambrelis_startup_probe), so an older build is measured by the same
# probe. ROUNDS times (default 3), every build in turn is
# started STARTS times (default 11) by ambrelis_startup_probe (bench/server/startup_probe.cpp), in
# three settings: no star catalogue (AMBRELIS_STAR_CATALOG names a missing file) with the element sets
# of visual.tle read through a file:// address; the same with an http:// source on a closed loopback
# port (the first download loads libcurl and fails); and the full catalogue (data/hipparcos_full.json)
# with visual.tle. Builds alternate within each round, so they see the same load from the rest of the
# machine; the load average is printed with each run. Everything stays on 127.0.0.1.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${ROUNDS:-3}"
starts="${STARTS:-11}"
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
builds=("$@")
probe_bin="${builds[0]}/bench/ambrelis_startup_probe"
catalogue="$repo/data/hipparcos_full.json"
visual="$repo/tests/data/visual.tle"

out_dir="${OUT_DIR:-/dev/null}"
source "$repo/bench/server/loopback_server.sh"
work="$(mktemp -d /tmp/ambrelis-startup.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/static"

port="$(free_port)"
write_config "$work/file.toml" "$port" "$visual"
sed 's|^url = .*|url = "http://127.0.0.1:1/visual.tle"|' "$work/file.toml" >"$work/http.toml"
grep -q 'http://127.0.0.1:1/' "$work/http.toml" || { echo "no url line in the configuration" >&2; exit 1; }

# probe BUILD CONFIG CATALOGUE: the probe's summary for one build and setting.
probe() {
  AMBRELIS_CONFIG="$2" AMBRELIS_STAR_CATALOG="$3" \
    "$probe_bin" "$port" "$starts" "$1/pi-kiosk/ambrelis_pi_kiosk" | sed -n '/runs:$/,$p'
}

for round in $(seq "$rounds"); do
  for build in "${builds[@]}"; do
    for setting in "no catalogue, file:// source|$work/file.toml|$work/no-such-catalogue.json" \
                   "no catalogue, http:// source|$work/http.toml|$work/no-such-catalogue.json" \
                   "full catalogue, file:// source|$work/file.toml|$catalogue"; do
      IFS='|' read -r name config stars <<<"$setting"
      log "round $round, $build: $name (load average $(load_average))"
      probe "$build" "$config" "$stars"
    done
  done
done
