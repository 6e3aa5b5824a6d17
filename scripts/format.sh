#!/usr/bin/env bash
# Formats every C++ file the repository tracks with the house .clang-format.
# With --check it changes nothing and fails when a file is not formatted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ ${1:-} == --check ]]; then
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files are formatted"
else
    clang-format -i "${files[@]}"
fi
