#!/usr/bin/env bash
# Builds the Debian package: installs what debian/control names for building (apt-get,
# with sudo when not root), then runs dpkg-buildpackage. The .deb lands next to the
# checkout, as dpkg does it, or in the folder given as the first argument.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=""
if [ $# -gt 0 ]; then
    mkdir -p "$1"
    out=$(cd "$1" && pwd)
fi
cd "$top"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! command -v dpkg-checkbuilddeps >/dev/null || ! dpkg-checkbuilddeps 2>/dev/null; then
    $sudo apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        dpkg-dev debhelper
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends \
        "$top"
fi

# --post-clean takes the build's work files out of the checkout again.
dpkg-buildpackage -us -uc -b --post-clean

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
changes=$top/../amorella_${version}_${arch}.changes
if [ -n "$out" ] && [ "$out" != "$(cd "$top/.." && pwd)" ]; then
    # The .changes file lists what the build made: the packages and the .buildinfo.
    for f in $(sed -n '/^Files:/,/^[^ ]/s/^ .* \([^ ]*\)$/\1/p' "$changes"); do
        mv -f "$top/../$f" "$out/"
    done
    mv -f "$changes" "$out/"
    changes=$out/$(basename "$changes")
fi
echo "Built: $(dirname "$changes")/amorella_${version}_${arch}.deb"
