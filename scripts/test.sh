#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${AMORELLA_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" -DAMORELLA_TESTS=ON -DAMORELLA_BENCH=ON -DAMORELLA_FUZZ=ON -DAMORELLA_WERROR=ON
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
