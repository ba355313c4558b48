#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Our C++ in the house style of .clang-format, as one pinned clang-format
# formats it: another version formats the same options a little differently,
# so the check names its binary rather than whatever `clang-format` is first
# on the PATH. Lists each file that the formatter would change and the first
# of its complaints; `clang-format-14 -i <file>` puts a file right.
#
# Usage: clang_format_check.sh <clang-format binary> <repository>
set -euo pipefail

formatter="$1"
repo="$2"

if [ ! -x "$formatter" ]; then
    echo "clang_format_check.sh: $formatter not found (scripts/setup.sh --tests installs clang-format-14)" >&2
    exit 1
fi

cd "$repo"

# Our files only: what git tracks (JUCE and the build folders are never
# tracked), or, outside a git checkout, the folders our C++ lives in.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find Source Renderer tests tools bench -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
fi

if [ "${#files[@]}" -eq 0 ]; then
    echo "clang_format_check.sh: no C++ files found under $repo" >&2
    exit 1
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

if "$formatter" --style=file --dry-run --Werror "${files[@]}" >"$log" 2>&1; then
    echo "${#files[@]} files formatted as .clang-format says ($("$formatter" --version))"
    exit 0
fi

mapfile -t offenders < <(grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort -u)
echo "${#offenders[@]} of ${#files[@]} files differ from .clang-format ($("$formatter" --version)):"
printf '  %s\n' "${offenders[@]}"
echo
echo "The first complaints:"
head -n 40 "$log"
exit 1
