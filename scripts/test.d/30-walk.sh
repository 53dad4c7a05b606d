#!/usr/bin/env bash
# The real desktop program, walked end to end through its own page on a fresh
# copy of the simulated Mac, under a virtual display. A picture of each
# screen is saved in the build folder's walk/ folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KOLVEX_BUILD_DIR:-$PWD/build}
program=$build/apps/desktop/native/shell/kolvex
if [[ ! -x $program ]]; then
  echo "walk: $program is missing" >&2
  exit 1
fi
xvfb-run -a -s "-screen 0 1440x900x24" \
  node --experimental-websocket --no-warnings apps/desktop/native/shell/walk/walk.mjs \
  "$program" sim/macos "$build/walk"
