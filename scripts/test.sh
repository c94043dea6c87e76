#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, with $AMORELLA_JOBS
# jobs at once (default: one a core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
build=${AMORELLA_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh" --tests
"$top/scripts/build.sh" -DAMORELLA_TESTS=ON -DAMORELLA_BENCH=ON -DAMORELLA_FUZZ=ON -DAMORELLA_WERROR=ON
cd "$build"
ctest --output-on-failure -j"$jobs" --timeout 300
