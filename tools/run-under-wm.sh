#!/usr/bin/env bash
# Runs one program on a display of its own, with openbox framing its windows:
# tools/run-under-wm.sh PROGRAM [ARGS...]
# Each run starts its own Xvfb on a free display number (-displayfd), so that
# CTest may run several at once.
set -euo pipefail
for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (make deps)" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb=
wm=
stop() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wm=
    xvfb=
}
cleanup() {
    stop
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=xcb

# Starts Xvfb and openbox; fails when either does not come up in time. Under a
# full parallel test run, a display just freed by another run may still refuse
# its first clients, so the caller tries again on a fresh server.
start_display() {
    rm -f "$work/fd"
    mkfifo "$work/fd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/fd" >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    local number
    read -r -t 20 number <"$work/fd" || return 1
    export DISPLAY=":$number"
    local _
    for _ in $(seq 100); do
        xprop -root >/dev/null 2>&1 && break
        kill -0 "$xvfb" 2>/dev/null || return 1
        sleep 0.1
    done
    openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm=$!
    # The window manager owns the display once it has set its supporting-window property.
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$wm" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

ready=0
for attempt in 1 2 3 4 5; do
    if start_display; then
        ready=1
        break
    fi
    stop
    sleep 0.$attempt
done
if [ "$ready" != 1 ]; then
    # A test run without the window manager would fail on frames never drawn.
    echo "no display with openbox could be started:" >&2
    cat "$work/xvfb.log" "$work/wm.log" >&2 2>/dev/null || true
    exit 1
fi
status=0
"$@" || status=$?
exit $status
