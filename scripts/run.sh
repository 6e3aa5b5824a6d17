#!/usr/bin/env bash
# Builds Corvane and starts it. Its settings file is build/app/corvane.ini.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/app/corvane" "$@"
