#!/usr/bin/env bash
# Builds Corvane and packs it as a Debian package with CPack: the program, its
# .desktop file, icons and AppStream data, with the dependencies that
# dpkg-shlibdeps finds in what the program links. The .deb lands in
# build/package/ (or $BUILD_DIR/package/).
#
#   bash scripts/package-deb.sh
#   sudo apt install ./build/package/corvane_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
cpack --config "$build/CPackConfig.cmake" -B "$build/package"
ls "$build"/package/corvane_*.deb
