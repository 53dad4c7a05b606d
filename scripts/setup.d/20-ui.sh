#!/usr/bin/env bash
# Installs the web interface's node packages exactly as the lockfile pins them.
# Runs npm only when the lockfile changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/../../apps/desktop/ui"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: node and npm are needed for the web interface" >&2
  exit 1
fi
major=$(node -p 'process.versions.node.split(".")[0]')
if ((major < 20)); then
  echo "setup: the web interface needs Node 20 or newer (found $(node --version))" >&2
  exit 1
fi

stamp=node_modules/.kolvex-lock-sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ -f $stamp && $(cat "$stamp") == "$want" ]]; then
  exit 0
fi
echo "setup: installing the web interface's node packages"
npm ci --no-audit --no-fund --loglevel=error
echo "$want" >"$stamp"
