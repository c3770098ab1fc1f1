#!/usr/bin/env bash
# The window tests that need a real window manager, each under Xvfb with
# openbox (CTest's label "wm"; make test runs them too): tools/window-manager-tests.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake --build "$BUILD" | tail -1
cd "$BUILD" && ctest --output-on-failure -L wm
