#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail

packages=(
    cmake make g++ pkg-config clang-format
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
    libx11-dev libxext-dev libxtst-dev libxdamage-dev libxcb1-dev libxcb-shm0-dev libsodium-dev
    libxcb-composite0-dev libxcb-randr0-dev libxcb-shape0-dev libxkbcommon-x11-dev libxcb-xkb-dev libxcomposite-dev
    libglib2.0-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick gdb openbox icewm xfwm4 x11-xkb-utils xserver-xephyr
    fonts-liberation dbus shared-mime-info desktop-file-utils libxml2-utils
    xscreensaver xscreensaver-data xscreensaver-data-extra mate-screensaver
    xss-lock xsecurelock python3-dbusmock libglib2.0-bin
)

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
