#!/usr/bin/env bash
# Bundle size and first render of the web interface against an English-only
# build of the same page. Usage: bash bench/ui/run.sh [runs per build]
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.d/20-ui.sh
ui=apps/desktop/ui
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$ui" && KOLVEX_OUT_DIR="$out/all" npx vite build --logLevel warn)
(cd "$ui" && VITE_ENGLISH_ONLY=1 KOLVEX_OUT_DIR="$out/en" npx vite build --logLevel warn)
node bench/ui/bench.mjs "$out/all" "$out/en" "${1:-15}"
