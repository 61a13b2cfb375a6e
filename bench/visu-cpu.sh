#!/usr/bin/env bash
# CPU cost of the live visualization: runs the demo plant (soft PLC and the
# window under Xvfb, as scripts/demo.sh does) and reports the CPU time the
# kestralview process uses per second of wall time, at each zoom.
#
#   bench/visu-cpu.sh [seconds] [zoom percent ...]     (default: 20 100 300)
#
# Uses the binaries in build/ (or $KV_BUILD_DIR) as they are; build first.
# The zoom is the project's own setting ([Viewer] zoom in the .ini beside the
# project file), so each run works on a copy of the project in a folder of
# its own, with its own configuration folder.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_MEASURE=${1:-20}
shift || true
ZOOMS=("$@")
[ ${#ZOOMS[@]} -gt 0 ] || ZOOMS=(100 300)
WARMUP=${KV_BENCH_WARMUP:-6}

BUILD=${KV_BUILD_DIR:-build}
APP=$BUILD/app/kestralview
PLCSIM=$BUILD/tools/plcsim/kv-plcsim
PROJECT=$BUILD/examples/demo-plant.pfbin
PLANT=$PWD/examples/demo-plcsim.json
for f in "$APP" "$PLCSIM" "$PROJECT"; do
  [ -e "$f" ] || { echo "visu-cpu: $f was not built" >&2; exit 1; }
done
command -v Xvfb > /dev/null || { echo "visu-cpu: Xvfb is missing" >&2; exit 1; }
TICKS=$(getconf CLK_TCK)

WORK=$(mktemp -d)
PIDS=()
APP_PID=""
cleanup() {
  for pid in $APP_PID "${PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in $APP_PID "${PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# utime + stime of a process (all its threads), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# A display of our own, large enough for the window at 500 %.
: > "$WORK/display"
Xvfb -displayfd 3 -screen 0 2600x1600x24 -nolisten tcp 3> "$WORK/display" 2> "$WORK/xvfb.log" &
XVFB_PID=$!
PIDS+=("$XVFB_PID")
for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "visu-cpu: Xvfb did not start" >&2; exit 1; }
DISPLAY_NUM=:$(head -n 1 "$WORK/display")

# The soft PLC picks a free port and names it on its first line of output.
: > "$WORK/plc.out"
"$PLCSIM" --config "$PLANT" --address 127.0.0.1 --port 0 > "$WORK/plc.out" &
PLC_PID=$!
PIDS+=("$PLC_PID")
PORT=""
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/plc.out" || true)
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || { echo "visu-cpu: the soft PLC named no port" >&2; exit 1; }

printf '%-6s %10s %12s %12s\n' zoom seconds "cpu s" "% of a core"
for zoom in "${ZOOMS[@]}"; do
  dir=$WORK/zoom-$zoom
  mkdir -p "$dir/config"
  cp "$PROJECT" "$dir/demo-plant.pfbin"
  printf '[Viewer]\nzoom=%s\n' "$zoom" > "$dir/demo-plant.ini"
  DISPLAY=$DISPLAY_NUM KESTRALVIEW_CONFIG_DIR=$dir/config QT_QPA_PLATFORM=xcb \
    "$APP" "/v=$dir/demo-plant.pfbin" /r=127.0.0.1 "/p=$PORT" /start > "$dir/app.log" 2>&1 &
  APP_PID=$!
  # Start-up, connection and the first full drawing are not measured.
  sleep "$WARMUP"
  kill -0 "$APP_PID" 2> /dev/null || { echo "visu-cpu: kestralview ended early" >&2; cat "$dir/app.log" >&2; exit 1; }
  before=$(cpu_ticks "$APP_PID")
  sleep "$SECONDS_TO_MEASURE"
  after=$(cpu_ticks "$APP_PID")
  kill -0 "$APP_PID" 2> /dev/null || { echo "visu-cpu: kestralview ended early" >&2; exit 1; }
  kill "$APP_PID" 2> /dev/null || true
  wait "$APP_PID" 2> /dev/null || true
  APP_PID=""
  awk -v z="$zoom%" -v s="$SECONDS_TO_MEASURE" -v d=$((after - before)) -v t="$TICKS" \
    'BEGIN { printf "%-6s %10d %12.2f %12.2f\n", z, s, d / t, 100 * d / t / s }'
done
