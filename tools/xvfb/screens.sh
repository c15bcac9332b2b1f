#!/usr/bin/env bash
# Drives the real program under Xvfb for screenshots, as a person would with the mouse and keys: source this
# file, then
#   xs_start <English|Deutsch|Japanese> <disk image>[:<disk image>...] [<volume image>]
#       starts Xvfb and salvix with a settings folder of its own in that language; the disk images stand in for
#       the machine's disks (SALVIX_DISKS), the volume image for a drive (SALVIX_DRIVES)
#   xs_shot <name>         the whole screen as $XS_OUT/<name>.png
#   xs_click <x> <y>       a left click at screen coordinates (xs_rclick: right click, xs_dclick: double)
#   xs_key <keys...>       keys as xdotool names them (Return, Tab, ctrl+o, F1, alt+Return)
#   xs_type <text>         text typed into the focused box
#   xs_wait <seconds>      a pause for the program to answer
#   xs_stop                ends salvix and Xvfb (only the processes this file started)
# XS_OUT (default /tmp/salvix-screens) receives the pictures; XS_BUILD (default build) holds the program.
# XS_WM (default openbox, when installed) is the window manager that frames the windows; XS_WM=none for none.
# Needs xvfb, xdotool and imagemagick (tools/setup.sh installs them).

XS_OUT=${XS_OUT:-/tmp/salvix-screens}
XS_BUILD=${XS_BUILD:-build}
XS_DISPLAY=${XS_DISPLAY:-:97}

xs_start() {
    local language=$1 disks=$2 volume=${3:-}
    mkdir -p "$XS_OUT"
    XS_HOME=$(mktemp -d "${TMPDIR:-/tmp}/salvix-xvfb-home.XXXXXX")
    mkdir -p "$XS_HOME/.config/salvix"
    printf '[Language]\nLanguage=%s\n' "$language" >"$XS_HOME/.config/salvix/settings.ini"
    Xvfb "$XS_DISPLAY" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    XS_XVFB=$!
    sleep 1
    local wm=${XS_WM:-openbox}
    if [[ "$wm" != none ]] && command -v "$wm" >/dev/null; then
        DISPLAY=$XS_DISPLAY "$wm" >/dev/null 2>&1 &
        XS_WMPID=$!
        sleep 1
    fi
    local drives= program
    program=$(realpath "$XS_BUILD/app/salvix")
    [[ -n "$volume" ]] && drives="C=$volume"
    (cd "$XS_HOME" && DISPLAY=$XS_DISPLAY HOME=$XS_HOME XDG_CONFIG_HOME=$XS_HOME/.config \
        XDG_STATE_HOME=$XS_HOME/.local/state XDG_DATA_HOME=$XS_HOME/.local/share LANG=C.UTF-8 \
        SALVIX_DISKS=$disks SALVIX_DRIVES=$drives exec "$program") >"$XS_OUT/salvix.out" 2>&1 &
    XS_APP=$!
    sleep 4
}

xs_shot() { DISPLAY=$XS_DISPLAY import -window root "$XS_OUT/$1.png"; }
xs_click() { DISPLAY=$XS_DISPLAY xdotool mousemove "$1" "$2" sleep 0.2 click 1; sleep 0.5; }
xs_rclick() { DISPLAY=$XS_DISPLAY xdotool mousemove "$1" "$2" sleep 0.2 click 3; sleep 0.5; }
xs_dclick() { DISPLAY=$XS_DISPLAY xdotool mousemove "$1" "$2" sleep 0.2 click --repeat 2 1; sleep 0.5; }
xs_key() { DISPLAY=$XS_DISPLAY xdotool key --delay 100 "$@"; sleep 0.5; }
xs_type() { DISPLAY=$XS_DISPLAY xdotool type --delay 30 "$1"; sleep 0.3; }
xs_wait() { sleep "$1"; }

xs_stop() {
    [[ -n "${XS_APP:-}" ]] && kill "$XS_APP" 2>/dev/null
    sleep 1
    [[ -n "${XS_WMPID:-}" ]] && kill "$XS_WMPID" 2>/dev/null
    [[ -n "${XS_XVFB:-}" ]] && kill "$XS_XVFB" 2>/dev/null
    [[ -n "${XS_HOME:-}" ]] && rm -rf "$XS_HOME"
    XS_APP= XS_XVFB= XS_HOME= XS_WMPID=
}
