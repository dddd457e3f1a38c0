#!/usr/bin/env bash
# The fuzz leg of CI: every fuzz target for 25 s from the seed corpus (tests/fuzz/run.sh); any
# finding fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh ci
exec tests/fuzz/run.sh --seconds 25
