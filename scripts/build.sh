#!/usr/bin/env bash
# Configures and builds the main (GUI) build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
# The options are given every time, so a folder configured otherwise before
# is brought back to the main build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON \
  -DKV_GUI=ON -DKV_TOOLS=ON -DKV_SANITIZE=OFF -DKV_FUZZ=OFF -DKV_BENCH=ON > /dev/null
cmake --build build -j "$JOBS"
