#!/usr/bin/env bash
# Runs the end-to-end tests: Debian's Chromium against the real browser host.
# Environment: VELMORA_BROWSER_HOST (host binary), VELMORA_SERVER (team server binary), CHROMIUM (browser),
# SCREENSHOT_DIR.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test ./*.test.js
