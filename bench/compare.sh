#!/bin/bash
# Amorella's saver run (/s, mode 2, speed 5) beside XScreenSaver's desktop-grabbing display
# modes, measured the same way by saver_figures: each round runs every program once, in
# turn, each on a fresh Xvfb of its own, and the table gives the medians over the rounds.
#
#   bench/compare.sh [-r ROUNDS] [-d SECONDS] [-s WIDTHxHEIGHT] [-p] [-x DPI] [BUILD_DIR]
#
# -p runs amorella protected (a password stored: the lock keeper and its children, all of
# them counted); -x sets the server's Xft.dpi for every program (192: amorella at 2x).
# Builds nothing: BUILD_DIR (default build/) must hold bench/saver_figures.
set -euo pipefail

rounds=5
seconds=20
size=1920x1080
run=s
dpi=()
while getopts "r:d:s:px:h" option; do
    case $option in
    r) rounds=$OPTARG ;;
    d) seconds=$OPTARG ;;
    s) size=$OPTARG ;;
    p) run=locked ;;
    x) dpi=(--dpi "$OPTARG") ;;
    *)
        sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
build=${1:-build}
figures=$build/bench/saver_figures
if [[ ! -x $figures ]]; then
    echo "compare.sh: no $figures; build the saver_figures target first" >&2
    exit 1
fi

hacks=/usr/libexec/xscreensaver
# The display modes start their image grabber by name from there, as the daemon lets them.
export PATH=$hacks:$PATH
names=(amorella)
commands=("")
for hack in decayscreen spotlight; do
    if [[ -x $hacks/$hack ]]; then
        names+=("$hack")
        # In a full-screen window of XScreenSaver's class with its screenshot on it, as
        # the daemon runs them; on the bare root they find no desktop to grab.
        commands+=("$hacks/$hack -window-id %w")
    else
        echo "compare.sh: $hacks/$hack is not installed, left out" >&2
    fi
done

rows=$(mktemp)
last=$(mktemp)
sums=$(mktemp)
trap 'rm -f "$rows" "$last" "$sums"' EXIT

echo "$rounds rounds of $seconds s on $size; every run:"
echo
header=1
count=${#names[@]}
for ((round = 0; round < rounds; ++round)); do
    # A different program first each round, so none always runs on a machine warmed up
    # (or loaded) by the one before.
    for ((step = 0; step < count; ++step)); do
        i=$(((round + step) % count))
        args=(--size "$size" --seconds "$seconds" --label "${names[i]}" "${dpi[@]}")
        ((header)) || args+=(--no-header)
        header=0
        if [[ -n ${commands[i]} ]]; then
            # shellcheck disable=SC2206 # the command's words
            args+=(--run window -- ${commands[i]})
        else
            args+=(--run "$run" --speed 5 --mode 2)
        fi
        if ! "$figures" "${args[@]}" | tee -a "$rows" >"$last"; then
            echo "compare.sh: ${names[i]} failed in round $((round + 1))" >&2
        fi
        cat "$last"
        # Own + X share, for the round-by-round ratio below.
        awk -F' [|] ' -v round="$round" -v name="${names[i]}" \
            '$6 ~ /^[0-9.]+$/ && $7 ~ /^[0-9.]+$/ { print round, name, $6 + $7 }' "$last" >>"$sums"
    done
done

# The median of one column (fields of "| a | b |" count from 2) of one program's rows.
median() {
    awk -F' [|] ' -v name="$1" -v column="$2" '$1 == "| " name { print $column }' "$rows" |
        grep -E '^[0-9.]+$' | sort -g |
        awk '{ v[NR] = $1 } END {
            if (NR == 0) print "–"
            else if (NR % 2) print v[(NR + 1) / 2]
            else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
echo "Medians of $rounds rounds of $seconds s on $size (amorella: /s, mode 2, speed 5$([[ $run == locked ]] && echo ", protected")):"
echo
echo "| program | own share of a core (%) | X server's share (%) | peak memory, VmHWM (MiB) | frames/s |"
echo "|---|---|---|---|---|"
for name in "${names[@]}"; do
    echo "| $name | $(median "$name" 6) | $(median "$name" 7) | $(median "$name" 10) | $(median "$name" 9) |"
done

# Amorella's own + X share against each display mode's in the same round: the rounds run
# minutes apart, and this keeps a busy or quiet stretch of the machine out of the ratio.
for name in "${names[@]:1}"; do
    awk -v other="$name" '
        $2 == "amorella" { a[$1] = $3 }
        $2 == other { o[$1] = $3 }
        END {
            n = 0
            for (r in a) if (r in o && o[r] > 0) { v[++n] = 100 * a[r] / o[r]; list = list sprintf(" %.0f", v[n]) }
            if (n == 0) exit
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            printf "\namorella own + X against %s'"'"'s, round by round: median %.0f %% (rounds:%s %%)\n", other, m, list
        }' "$sums"
done
