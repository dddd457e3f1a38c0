#!/usr/bin/env bash
# Prints a Debian package's size and installed size, and writes the same line to package-size.txt
# beside it: the figures deploy/README.md points to, read from the package itself.
#   scripts/package-size.sh build/ambrelis_0.1.0_amd64.deb
set -euo pipefail
deb="$1"
printf '%s: %s bytes, %s KiB installed\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
  "$(dpkg-deb --field "$deb" Installed-Size)" | tee "$(dirname "$deb")/package-size.txt"
