#!/usr/bin/env bash
# Our client and snap7's own client, each reading 20 DB items 1000 times from
# the same snap7 server in one run. Needs the main build and
# scripts/setup-interop.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=build/bench/kv_bench_s7
coproc SERVER { exec node interop/snap7-server.js --port 0; }
read -r line <&"${SERVER[0]}"
port=${line##*:}
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
echo "snap7 server on port $port"
KV_BENCH_S7_PORT=$port "$BENCH" --benchmark_filter=BM_Read20ItemsExternal
node bench/snap7-client-read.js "$port"
