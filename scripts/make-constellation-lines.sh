#!/usr/bin/env bash
# Regenerates static/constellation-lines.json from the npm package d3-celestial 0.7.35
# (BSD-3-Clause, Olaf Frohn), the package the star catalogue comes from: fetches it
# with npm pack into a temporary directory, checks it is the same tarball, and
# converts its constellation lines with scripts/make_constellation_lines.py.
# Needs npm and python3.
set -euo pipefail

package="d3-celestial@0.7.35"
tarball="d3-celestial-0.7.35.tgz"
tarball_sha256="490796718c201e15f38c324bda5458fc4de22519313093bf261b628185eaae81"

repo="$(cd "$(dirname "$0")/.." && pwd)"
out="$repo/static/constellation-lines.json"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$tarball_sha256  $work/$tarball" | sha256sum --check --quiet \
  || { echo "make-constellation-lines: $tarball differs from the one the lines were made from" >&2; exit 1; }
tar -xzf "$work/$tarball" -C "$work" package/data/constellations.lines.json

python3 "$repo/scripts/make_constellation_lines.py" "$work/package/data/constellations.lines.json" > "$work/lines.json"
mv "$work/lines.json" "$out"
echo "make-constellation-lines: wrote $out" >&2
