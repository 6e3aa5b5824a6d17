#!/usr/bin/env bash
# Configures and builds Corvane and its tests into build/ (or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# ccache may serve another checkout's objects: paths are taken relative to
# the checkout, and the working folder is left out of the hash.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
# CI sets CORVANE_WERROR=ON: a new warning in our code fails the build there.
cmake -S "$root" -B "$build" -G Ninja -DCORVANE_WERROR="${CORVANE_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build"
