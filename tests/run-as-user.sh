#!/usr/bin/env bash
# Runs a test program without root's power over file modes: as the user nobody, on a
# scratch copy it can read, or, where nobody cannot run programs at all (a chroot made
# under a private folder), as root without the capabilities that bypass file modes.
# Exits 77 (skipped) unless run as root: an unprivileged suite has run those cases already.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "not root: the suite already ran unprivileged"; exit 77; }
program=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
install -m 755 "$program" "$scratch/"
mkdir -m 700 "$scratch/home"

as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
if "${as_nobody[@]}" true 2>/dev/null; then
    chown nobody "$scratch/home"
    run=("${as_nobody[@]}")
else
    echo "nobody cannot run programs here: running as root without file-mode capabilities"
    run=(setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --inh-caps=-all)
fi
cd "$scratch/home"
"${run[@]}" env HOME="$scratch/home" TMPDIR="$scratch/home" TEST_TMPDIR="$scratch/home/" \
    XDG_RUNTIME_DIR= XDG_CONFIG_HOME="$scratch/home/.config" \
    "$scratch/$(basename "$program")" "$@"
