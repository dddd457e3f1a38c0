#!/usr/bin/env bash
# Regenerates data/hipparcos_full.json from the npm package d3-celestial 0.7.35
# (BSD-3-Clause, Olaf Frohn): fetched and checked by scripts/fetch-d3-celestial.sh
# (the same tarball the committed file was made from), its star data converted
# with scripts/make_star_catalog.py. Needs npm and python3.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
out="$repo/data/hipparcos_full.json"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$repo/scripts/fetch-d3-celestial.sh" "$work" package/data/stars.14.json package/data/starnames.json

python3 "$repo/scripts/make_star_catalog.py" \
  "$work/package/data/stars.14.json" "$work/package/data/starnames.json" > "$work/catalog.json"
mkdir -p "$repo/data"
mv "$work/catalog.json" "$out"
echo "make-star-catalog: wrote $out" >&2
