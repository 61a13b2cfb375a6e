#!/usr/bin/env bash
# The main job: builds everything and starts Kestralview. Without a display it
# runs under Xvfb and saves a screenshot of the window (path printed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

APP=build/app/kestralview
SHOT=${KV_DEMO_SCREENSHOT:-$PWD/build/demo-screenshot.png}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$APP" /mode=main
fi

echo "No display: running under Xvfb and saving a screenshot."
rm -f "$SHOT"
KESTRALVIEW_SCREENSHOT="$SHOT" KESTRALVIEW_SCREENSHOT_DELAY=${KV_DEMO_DELAY:-2500} \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$APP" /mode=main
if [ -f "$SHOT" ]; then
  echo "Screenshot saved: $SHOT"
else
  echo "No screenshot was written." >&2
  exit 1
fi
