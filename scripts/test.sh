#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the main build (GUI, tools, all tests, benchmarks built but not run),
#   2. a second build of the non-GUI code with AddressSanitizer and
#      UndefinedBehaviorSanitizer (clang), which also replays the fuzz corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if [ -x scripts/setup-interop.sh ]; then ./scripts/setup-interop.sh; fi

JOBS=${JOBS:-$(nproc)}
export CTEST_OUTPUT_ON_FAILURE=1

echo "== main build"
./scripts/build.sh
ctest --test-dir build -j "$JOBS" --timeout 600

echo "== sanitizer build (ASan + UBSan)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKV_GUI=OFF -DKV_TOOLS=ON -DKV_SANITIZE=ON -DKV_FUZZ=ON -DKV_BENCH=OFF -DKV_WERROR=OFF > /dev/null
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$JOBS" --timeout 900 -LE gui
echo "== ThreadSanitizer build of the data manager tests"
# The value hand-over between the connection's event thread and the cycle.
CC=clang CXX=clang++ CFLAGS=-fsanitize=thread CXXFLAGS=-fsanitize=thread LDFLAGS=-fsanitize=thread \
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_GUI=OFF -DKV_TOOLS=OFF -DKV_BENCH=OFF -DKV_FUZZ=OFF -DKV_SANITIZE=OFF -DKV_WERROR=OFF > /dev/null
cmake --build build-tsan -j "$JOBS" --target kv_datamgr_unit_tests kv_datamgr_plc_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j "$JOBS" --timeout 900 -R kv_datamgr
echo "== all tests passed"
