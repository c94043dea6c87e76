#!/usr/bin/env bash
# Takes the README's screenshots on a private Xvfb: the running saver, the options
# dialog, the password dialog, a message box and the About box. Writes docs/screenshots/.
# Needs a build (./scripts/build.sh) and the packages of scripts/setup.sh --tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${AMORELLA_BUILD_DIR:-$top/build}
amorella=$build/src/amorella
out=$top/docs/screenshots
mkdir -p "$out"

work=$(mktemp -d)
cleanup() {
    [ -n "${saver:-}" ] && kill "$saver" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME/amorella" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A desktop to play over: a sky with two windows on it.
convert -size 1024x768 gradient:'#3a6ea5-#9cc3e6' \
    -fill '#f4f4f4' -stroke '#202020' -draw 'rectangle 90,80 520,400' \
    -fill '#1f3c88' -draw 'rectangle 90,80 520,104' \
    -fill '#f4f4f4' -draw 'rectangle 560,300 960,680' \
    -fill '#1f3c88' -draw 'rectangle 560,300 960,324' \
    "$work/desktop.png"
display -window root "$work/desktop.png" &
sleep 1

# There is no window manager: give the keyboard to a window by hand.
focus_window() { # window title
    local id
    id=$(xdotool search --name "^$1\$" 2>/dev/null | tail -1)
    [ -n "$id" ] && xdotool windowfocus --sync "$id"
    sleep 0.3
}

shot_window() { # name, window title
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --name "^$2\$" 2>/dev/null | tail -1) && [ -n "$id" ] && break
        sleep 0.1
    done
    sleep 0.5
    import -window "$id" "$out/$1.png"
    echo "$out/$1.png"
}

# The saver after a few scenes.
printf '[Screen Saver.Quillmere]\nAmorella.Mode=2\nAmorella.Speed=12\n' \
    >"$XDG_CONFIG_HOME/amorella/CONTROL.INI"
"$amorella" /s &
saver=$!
sleep 20
import -window root "$out/saver.png"
echo "$out/saver.png"
xdotool key shift
wait "$saver" || true
saver=

# The options dialog; the About box and the password dialog from it; a password set
# there, and the message that confirms it.
"$amorella" /c &
saver=$!
shot_window options "Options"
xdotool key alt+a
shot_window about "Amorella Screen Saver"
xdotool key Return
sleep 0.5
focus_window "Options"
xdotool key alt+p
sleep 0.5
xdotool key alt+e
shot_window password "Change Password"
focus_window "Change Password"
xdotool key Tab
xdotool type --delay 50 love
xdotool key Tab
xdotool type --delay 50 love
xdotool key Return
shot_window message "SCRNSAVE:Amorella"
xdotool key Return
sleep 0.5
focus_window "Options"
xdotool key Return # OK in the options: saved
wait "$saver" || true
saver=

# A protected run asks for the password.
"$amorella" /s &
saver=$!
sleep 12
xdotool key shift
sleep 1.5
import -window root "$out/protected.png"
echo "$out/protected.png"
xdotool type --delay 50 love
xdotool key Return
wait "$saver" || true
saver=
