#!/usr/bin/env bash
# Builds the test suite once more with AddressSanitizer (leak checking on)
# and UndefinedBehaviorSanitizer into build-asan/ (or $ASAN_BUILD_DIR) and runs it
# in the same test environment as scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build=${ASAN_BUILD_DIR:-$root/build-asan}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
  -DCORVANE_BENCH=OFF -DCORVANE_WERROR="${CORVANE_WERROR:-OFF}" >/dev/null
cmake --build "$build"
# GCC 12 reports a false new/delete mismatch inside Asio's coroutine frames.
# Leaks are checked: scripts/lsan.supp may only hide third-party leaks.
export ASAN_OPTIONS=alloc_dealloc_mismatch=0:detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash "$root/scripts/with-test-env.sh" ctest --test-dir "$build" --output-on-failure -j2 --timeout 600
