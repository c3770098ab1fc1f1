#!/usr/bin/env bash
# The window tests that need a real window manager, under Xvfb with openbox:
# tools/window-manager-tests.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake --build "$BUILD" --target test_main_window_frame | tail -1
TEST=$(realpath "$BUILD/tests/test_main_window_frame")
command -v openbox >/dev/null || { echo "openbox is not installed" >&2; exit 1; }
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<INNER
openbox --sm-disable >/dev/null 2>&1 & wm=\$!
sleep 1
status=0
QT_QPA_PLATFORM=xcb "$TEST" -v1 || status=\$?
kill "\$wm" 2>/dev/null || true
exit \$status
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner"
