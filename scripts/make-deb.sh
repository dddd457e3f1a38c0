#!/usr/bin/env bash
# Installs what is missing, builds the server (Release, without tests) and makes its Debian package
# for this machine's architecture: build-server/ambrelis_<version>_<arch>.deb. (The arm64 package for the
# board: scripts/cross-arm64.sh, which leaves it in build-arm64/.) Its size and installed size are
# printed and written to build-server/package-size.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package
scripts/build.sh server
rm -f build-server/ambrelis_*.deb
(cd build-server && cpack -G DEB >/dev/null)
ls "$PWD"/build-server/ambrelis_*.deb
scripts/package-size.sh build-server/ambrelis_*.deb
