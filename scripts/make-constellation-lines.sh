#!/usr/bin/env bash
# Regenerates static/constellation-lines.json from the npm package d3-celestial 0.7.35
# (BSD-3-Clause, Olaf Frohn), the package the star catalogue comes from: fetched and
# checked by scripts/fetch-d3-celestial.sh, converted by
# scripts/make_constellation_lines.py. Needs npm and python3.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
out="$repo/static/constellation-lines.json"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$repo/scripts/fetch-d3-celestial.sh" "$work" package/data/constellations.lines.json
python3 "$repo/scripts/make_constellation_lines.py" "$work/package/data/constellations.lines.json" > "$work/lines.json"
mv "$work/lines.json" "$out"
echo "make-constellation-lines: wrote $out" >&2
