#!/usr/bin/env bash
# Runs the built suite again and again on a few cores while busy loops hold those same
# cores, the way a loaded laptop or CI runner starves the program and its tests.
#   scripts/stress.sh [rounds] [cores] [build folder] [ctest options…]
# rounds: default 5; cores: a taskset list, default 0,1; build folder: default build;
# further options go to ctest (e.g. -LE lint to leave out the source checks).
# Each round's failures go to <build>/stress-<cores>/round-N.log; the last line says how
# many rounds had failures. Exit 1 if any had.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
cores=${2:-0,1}
build=$(cd "${3:-$top/build}" && pwd)
shift $(($# < 3 ? $# : 3))
[[ -f $build/CTestTestfile.cmake ]] || { echo "no built suite in $build" >&2; exit 2; }

# ctest keeps its logs in the folder it runs from, so runs side by side each get a copy
# of the test lists; those include the discovered tests and name the binaries by full path.
work=$build/stress-${cores//,/-}
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && find . -path './stress-*' -prune -o -name CTestTestfile.cmake -print |
    xargs cp --parents -t "$work")

ncores=$(taskset -c "$cores" nproc)
hogs=()
for ((i = 0; i < ncores; ++i)); do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    hogs+=($!)
done
trap 'kill "${hogs[@]}" 2>/dev/null' EXIT

failed=0
for ((r = 1; r <= rounds; ++r)); do
    start=$SECONDS
    if (cd "$work" && taskset -c "$cores" ctest -j$((ncores + 1)) --timeout 300 \
        --output-on-failure "$@" >"$work/round-$r.log" 2>&1); then
        result=passed
    else
        result=failed
        failed=$((failed + 1))
    fi
    summary=$(grep -E '^[0-9]+% tests passed' "$work/round-$r.log" || echo "no summary")
    echo "round $r on cores $cores: $result in $((SECONDS - start)) s; $summary"
    grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)' "$work/round-$r.log" || true
done
echo "$failed of $rounds rounds on cores $cores had failures"
[[ $failed -eq 0 ]]
