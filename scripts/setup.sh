#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running need; with --tests, also
# those the tests, the benchmarks and the screenshots need.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev libxkbcommon-dev
    libx11-dev libxcb1-dev libxcb-shm0-dev libsodium-dev
    libxcb-composite0-dev libxcb-randr0-dev libxcb-shape0-dev libxkbcommon-x11-dev libxcb-xkb-dev
    libglib2.0-dev libpam0g-dev
    # The dialogs' font; the MIME database, by which GIO finds the default browser.
    fonts-liberation shared-mime-info
)
case "${1:-}" in
"") ;;
--tests)
    packages+=(
        libgtest-dev libbenchmark-dev libxext-dev libxtst-dev libxdamage-dev libxcomposite-dev
        clang-format clang-tidy
        xvfb xauth xdotool x11-utils x11-xserver-utils x11-xkb-utils xserver-xephyr imagemagick
        gdb openbox icewm xfwm4 dbus desktop-file-utils libxml2-utils groff-base
        xscreensaver xscreensaver-data xscreensaver-data-extra mate-screensaver
        xss-lock xsecurelock python3-dbusmock libglib2.0-bin libpam-wrapper
    )
    ;;
*)
    echo "usage: $0 [--tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
