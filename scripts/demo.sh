#!/usr/bin/env bash
# The main job: builds everything, starts the soft PLC with the demo plant on a
# free loopback port and Kestralview connected to it. Closing the window stops
# the soft PLC. Without a display it runs under Xvfb and saves a screenshot of
# the live window (path printed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

APP=build/app/kestralview
PLCSIM=build/tools/plcsim/kv-plcsim
PROJECT=$PWD/build/examples/demo-plant.pfbin
PLANT=$PWD/examples/demo-plcsim.json
SHOT=${KV_DEMO_SCREENSHOT:-$PWD/build/demo-screenshot.png}

for f in "$APP" "$PLCSIM" "$PROJECT"; do
  [ -e "$f" ] || { echo "demo: $f was not built" >&2; exit 1; }
done
# The example record files of the "Mix" recipe go into the archive folder
# (the project's folder), so the recipe screen has records to show.
QT_QPA_PLATFORM=offscreen build/tools/pfbuild/kv-pfbuild --records "$PROJECT" examples/demo-records.json \
  "$(dirname "$PROJECT")/"

# The soft PLC picks a free port and names it on its first line of output.
PLC_OUT=$(mktemp)
"$PLCSIM" --config "$PLANT" --address 127.0.0.1 --port 0 > "$PLC_OUT" &
PLC_PID=$!
stop_plc() {
  kill "$PLC_PID" 2> /dev/null || true
  wait "$PLC_PID" 2> /dev/null || true
  rm -f "$PLC_OUT"
}
trap stop_plc EXIT
PORT=""
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$PLC_OUT")
  [ -n "$PORT" ] && break
  kill -0 "$PLC_PID" 2> /dev/null || { echo "demo: the soft PLC did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$PORT" ] || { echo "demo: the soft PLC named no port" >&2; exit 1; }
echo "Soft PLC with the demo plant listens on 127.0.0.1:$PORT"

ARGS=("/v=$PROJECT" "/r=127.0.0.1" "/p=$PORT" "/start")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "$APP" "${ARGS[@]}" || status=$?
  exit "$status"
fi

echo "No display: running under Xvfb and saving a screenshot."
rm -f "$SHOT"
KESTRALVIEW_SCREENSHOT="$SHOT" KESTRALVIEW_SCREENSHOT_DELAY=${KV_DEMO_DELAY:-5000} \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$APP" "${ARGS[@]}"
if [ -f "$SHOT" ]; then
  echo "Screenshot saved: $SHOT"
else
  echo "No screenshot was written." >&2
  exit 1
fi
