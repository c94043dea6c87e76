#!/usr/bin/env bash
# Builds the Debian package: installs what debian/control names for building (apt-get,
# with sudo when not root), then runs dpkg-buildpackage. The .deb lands next to the
# checkout, as dpkg does it, or in the folder given as the last argument.
#   scripts/build-deb.sh [--site URL] [--email ADDRESS] [--maintainer "NAME <ADDRESS>"] [FOLDER]
# --site is the maker's web address that "Visit Site" opens (no trailing slash), and the
# package's Homepage; --email the address the About box shows; --maintainer the package's
# Maintainer (default: "Amorella developers <ADDRESS>" with --email, else the placeholder
# of debian/control).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: $0 [--site URL] [--email ADDRESS] [--maintainer \"NAME <ADDRESS>\"] [FOLDER]" >&2
    exit 2
}
site="" email="" maintainer="" out=""
while [ $# -gt 0 ]; do
    case "$1" in
    --site | --email | --maintainer)
        [ $# -ge 2 ] || usage
        case "$1" in
        --site) site=$2 ;;
        --email) email=$2 ;;
        --maintainer) maintainer=$2 ;;
        esac
        shift 2
        ;;
    -*) usage ;;
    *)
        [ -z "$out" ] || usage
        out=$1
        shift
        ;;
    esac
done
if [ -n "$site" ] && ! [[ $site =~ ^https?://[^[:space:]]+[^/]$ ]]; then
    echo "--site takes an http:// or https:// address without a trailing slash, not \"$site\"" >&2
    exit 2
fi
if [ -n "$email" ] && ! [[ $email =~ ^[^[:space:]@\<\>]+@[^[:space:]@\<\>]+$ ]]; then
    echo "--email takes an e-mail address, not \"$email\"" >&2
    exit 2
fi
[ -n "$maintainer" ] || [ -z "$email" ] || maintainer="Amorella developers <$email>"
if [ -n "$maintainer" ] && ! [[ $maintainer =~ ^[^\<\>]+\ \<[^[:space:]@\<\>]+@[^[:space:]\<\>]+\>$ ]]; then
    echo "--maintainer takes \"NAME <ADDRESS>\", not \"$maintainer\"" >&2
    exit 2
fi
# debian/rules reads these.
export AMORELLA_SITE_URL=$site AMORELLA_CONTACT_EMAIL=$email AMORELLA_MAINTAINER=$maintainer
if [ -n "$out" ]; then
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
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
dpkg-buildpackage -us -uc -b --post-clean ${maintainer:+"--source-by=$maintainer"}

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
