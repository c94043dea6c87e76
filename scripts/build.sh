#!/usr/bin/env bash
# Configures and builds into build/ (or $AMORELLA_BUILD_DIR), with $AMORELLA_JOBS jobs at
# once (default: one a core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/jobs.sh"
build=${AMORELLA_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$jobs"
