#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan) into
# build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each one for FUZZ_SECONDS
# (default 20). Any crash, leak or sanitizer report fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# ccache may serve another checkout's objects: paths are taken relative to
# the checkout, and the working folder is left out of the hash.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-20}

# The libraries get coverage instrumentation too, or the fuzzer would be blind
# inside the very parsers it is meant to explore. Clang 14 cannot emit UBSan's
# function-type check for coroutines, so that one check is left out.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined"
flags+=" -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" \
  -DCORVANE_WERROR="${CORVANE_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target corvane_fuzzers

shopt -s nullglob
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0)
  [[ -f $root/fuzz/$name.dict ]] && args+=(-dict="$root/fuzz/$name.dict")
  seeds=()
  [[ -d $root/fuzz/corpus/$name ]] && seeds+=("$root/fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  # libFuzzer writes a crash reproducer into the working directory.
  if (cd "$corpus" && "$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$corpus/log" 2>&1); then
    tail -n 2 "$corpus/log"
    rm -rf "$corpus"
  else
    cat "$corpus/log" >&2
    echo "$name failed; reproducer in $corpus" >&2
    exit 1
  fi
done
