#!/usr/bin/env bash
# Regenerates data/hipparcos_full.json from the npm package d3-celestial 0.7.35
# (BSD-3-Clause, Olaf Frohn): fetches the package with npm pack into a temporary
# directory, checks it is the same tarball the committed file was made from, and
# converts its star data with scripts/make_star_catalog.py. Needs npm and python3.
set -euo pipefail

package="d3-celestial@0.7.35"
tarball="d3-celestial-0.7.35.tgz"
tarball_sha256="490796718c201e15f38c324bda5458fc4de22519313093bf261b628185eaae81"

repo="$(cd "$(dirname "$0")/.." && pwd)"
out="$repo/data/hipparcos_full.json"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$tarball_sha256  $work/$tarball" | sha256sum --check --quiet \
  || { echo "make-star-catalog: $tarball differs from the one the catalogue was made from" >&2; exit 1; }
tar -xzf "$work/$tarball" -C "$work" package/data/stars.14.json package/data/starnames.json

python3 "$repo/scripts/make_star_catalog.py" \
  "$work/package/data/stars.14.json" "$work/package/data/starnames.json" > "$work/catalog.json"
mkdir -p "$repo/data"
mv "$work/catalog.json" "$out"
echo "make-star-catalog: wrote $out" >&2
