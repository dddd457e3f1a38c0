#!/usr/bin/env bash
# Fetches the npm package d3-celestial 0.7.35 (BSD-3-Clause, Olaf Frohn) with npm pack
# into WORK_DIR, checks that it is the tarball the project's star catalogue and
# constellation lines were made from, and unpacks the named files of it there
# (as WORK_DIR/package/data/...). Needs npm.
#   fetch-d3-celestial.sh WORK_DIR package/data/FILE...
set -euo pipefail

package="d3-celestial@0.7.35"
tarball="d3-celestial-0.7.35.tgz"
tarball_sha256="490796718c201e15f38c324bda5458fc4de22519313093bf261b628185eaae81"

work="${1:?usage: fetch-d3-celestial.sh WORK_DIR FILE...}"
shift
(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$tarball_sha256  $work/$tarball" | sha256sum --check --quiet \
  || { echo "fetch-d3-celestial: $tarball differs from the one the project's data were made from" >&2; exit 1; }
tar -xzf "$work/$tarball" -C "$work" "$@"
