#!/usr/bin/env bash
# Builds Corvane and runs every test: each fuzz target for a bounded time,
# then the suite under ctest (unit and window tests offscreen, the credential
# store against a real gnome-keyring, the tray on Xvfb with a real tray), so
# that ctest's summary is the last thing printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh"
bash "$root/scripts/fuzz.sh"
bash "$root/scripts/with-test-env.sh" ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
