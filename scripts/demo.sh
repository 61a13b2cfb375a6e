#!/usr/bin/env bash
# The main job: builds everything, starts the soft PLC with the demo plant on a
# free loopback port and Kestralview connected to it. Closing the window stops
# the soft PLC. Without a display it runs under Xvfb and saves a screenshot of
# the live window (path printed at the end).
#
# "demo.sh archive" shows the archive mode instead: the visualization of the
# demo plant first runs for a while against the soft PLC and writes its alarm
# and event archives, then a soft PLC whose data medium holds those files is
# started and Kestralview opens the demo project in archive mode against it.
set -euo pipefail
MODE=${1:-visu}
case "$MODE" in
  visu | archive) ;;
  *) echo "usage: $0 [visu|archive]" >&2; exit 2 ;;
esac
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
PLC_PID=""
WORK=""
stop_plc() {
  if [ -n "$PLC_PID" ]; then
    kill "$PLC_PID" 2> /dev/null || true
    wait "$PLC_PID" 2> /dev/null || true
  fi
  PLC_PID=""
}
cleanup() {
  stop_plc
  rm -f "$PLC_OUT"
  [ -z "$WORK" ] || rm -rf "$WORK"
}
trap cleanup EXIT
start_plc() {
  : > "$PLC_OUT"
  "$PLCSIM" --config "$1" --address 127.0.0.1 --port 0 > "$PLC_OUT" &
  PLC_PID=$!
  PORT=""
  for _ in $(seq 1 100); do
    PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$PLC_OUT")
    [ -n "$PORT" ] && break
    kill -0 "$PLC_PID" 2> /dev/null || { echo "demo: the soft PLC did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$PORT" ] || { echo "demo: the soft PLC named no port" >&2; exit 1; }
}

start_plc "$PLANT"
echo "Soft PLC with the demo plant listens on 127.0.0.1:$PORT"
ARGS=("/v=$PROJECT" "/r=127.0.0.1" "/p=$PORT" "/start")

if [ "$MODE" = archive ]; then
  # A copy of the project in a folder of its own: the visualization writes
  # alarm.bin and event.bin beside it, and that folder becomes the data medium.
  WORK=$(mktemp -d)
  mkdir -p "$WORK/medium"
  cp "$PROJECT" "$WORK/medium/demo-plant.pfbin"
  PROJECT=$WORK/medium/demo-plant.pfbin
  RUN_MS=${KV_DEMO_RECORD_MS:-25000}
  echo "Recording the plant's alarms and events for $((RUN_MS / 1000)) seconds..."
  KESTRALVIEW_CONFIG_DIR="$WORK/config" KESTRALVIEW_SCREENSHOT="$WORK/recording.png" \
    KESTRALVIEW_SCREENSHOT_DELAY=$RUN_MS QT_QPA_PLATFORM=offscreen \
    "$APP" "/v=$PROJECT" "/r=127.0.0.1" "/p=$PORT" "/start" > /dev/null
  stop_plc
  for f in alarm.bin event.bin; do
    [ -f "$WORK/medium/$f" ] || { echo "demo: the visualization wrote no $f" >&2; exit 1; }
  done
  printf '{ "cpu": { "mode": "RUN" }, "medium": { "folder": "%s" } }\n' "$WORK/medium" > "$WORK/plcsim.json"
  start_plc "$WORK/plcsim.json"
  echo "Soft PLC with the archives on its data medium listens on 127.0.0.1:$PORT"
  echo "The alarm archive is read in at start; read in the others with \"Read in archives\"."
  export KESTRALVIEW_DEMO_ACTIONS=${KESTRALVIEW_DEMO_ACTIONS-acAlarmUpload}
  # Settings of its own: the user's stored window and addresses stay as they are.
  export KESTRALVIEW_CONFIG_DIR="$WORK/archive-config"
  ARGS=("/mode=archive" "/v=$PROJECT" "/r=127.0.0.1" "/p=$PORT")
fi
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
