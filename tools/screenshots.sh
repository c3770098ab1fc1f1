#!/usr/bin/env bash
# Screenshots of the program's windows on a fixture catalog, for the README and
# for review: tools/screenshots.sh BUILD_DIR [OUTPUT_DIR]
# Runs the windows under Xvfb (xvfb-run), with openbox drawing the window
# frames when it is installed; writes PNG files into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=${2:-docs/screenshots}
cmake --build "$BUILD" --target kadrix-screenshots kadrix_template | tail -3
mkdir -p "$OUT"
SHOTS=$(realpath "$BUILD/tests/kadrix-screenshots")
OUT=$(realpath "$OUT")
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<INNER
set -e
wm=
if command -v openbox >/dev/null; then openbox --sm-disable >/dev/null 2>&1 & wm=\$!; sleep 1; fi
status=0
QT_QPA_PLATFORM=xcb "$SHOTS" "$OUT" || status=\$?
if [ -n "\$wm" ]; then kill "\$wm" 2>/dev/null || true; fi
exit \$status
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$inner"
