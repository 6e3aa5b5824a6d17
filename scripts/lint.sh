#!/usr/bin/env bash
# The style checks CI runs: every tracked C++ file formatted as .clang-format
# says, and clang-tidy clean on the program's sources and the test servers.
# Needs a configured build (compile_commands.json); configures one if not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/format.sh" --check
if [[ ! -f $build/compile_commands.json ]]; then
    bash "$root/scripts/setup.sh"
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
# moc and the resources must exist before clang-tidy can read the sources.
cmake --build "$build" --target corvane_app_autogen corvane_tray_autogen corvane_check_autogen \
    corvane_mail_autogen corvane_history_autogen corvane_history_core_autogen corvane_settings_autogen \
    corvane_system_autogen corvane_metrics_autogen corvane_service_autogen corvane_channels_autogen >/dev/null 2>&1 || true
cd "$root"
mapfile -t sources < <(git ls-files 'app/*.cpp' 'check/*.cpp' 'mail/*.cpp' 'net/*.cpp' 'tray/*.cpp' 'history/*.cpp' \
    'settings/*.cpp' 'system/*.cpp' 'metrics/*.cpp' 'service/*.cpp' 'channels/*.cpp' 'tests/support/*.cpp')
# The compile database is GCC's; clang only finds Asio's coroutine support
# when told it is there (as the clang fuzz build is told in CMakeLists.txt).
run-clang-tidy -quiet -p "$build" -j "$(nproc)" -extra-arg=-DASIO_HAS_CO_AWAIT=1 "${sources[@]/#/$root/}" >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2
    echo "clang-tidy: findings above" >&2
    exit 1
}
echo "clang-tidy: ${#sources[@]} files clean"
