#!/usr/bin/env bash
# Runs one program on a display of its own, with openbox framing its windows:
# tools/run-under-wm.sh PROGRAM [ARGS...]
# Each run starts its own Xvfb on a free display number (-displayfd), so that
# CTest may run several at once.
set -euo pipefail
for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (make deps)" >&2; exit 1; }
done
fifo_dir=$(mktemp -d)
cleanup() {
    [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$fifo_dir"
}
trap cleanup EXIT
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/fd" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$fifo_dir/fd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The window manager owns the display once it has set its supporting-window property.
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
status=0
"$@" || status=$?
exit $status
