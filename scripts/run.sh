#!/usr/bin/env bash
# Installs what building and running need, builds the program alone, and starts the
# saver on the current display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" -DAMORELLA_TESTS=OFF -DAMORELLA_BENCH=OFF
exec "${AMORELLA_BUILD_DIR:-$top/build}/src/amorella" "${@:-/s}"
