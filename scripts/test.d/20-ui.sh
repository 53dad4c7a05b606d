#!/usr/bin/env bash
# The web interface: type check and build, unit and component tests, then the
# browser tests against the built page in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.d/20-ui.sh
cd apps/desktop/ui

npx tsc --noEmit -p .
npx vite build --logLevel warn
npx vitest run
node browser-test/run.mjs dist
