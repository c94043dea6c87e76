#!/usr/bin/env bash
# Runs a test program as the unprivileged user nobody, on a scratch copy it can read.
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
chown nobody "$scratch/home"
cd "$scratch/home"
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    env HOME="$scratch/home" TMPDIR="$scratch/home" TEST_TMPDIR="$scratch/home/" \
    XDG_RUNTIME_DIR= XDG_CONFIG_HOME="$scratch/home/.config" \
    "$scratch/$(basename "$program")" "$@"
