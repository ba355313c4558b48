#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prints the command lines of the README's package block (the first sh block
# under "## Install the package"), so that the package stage runs what a
# reader types: "build" gives the lines that run the tree's own scripts (set
# up, build, package), "install" the rest, which install the package.
#
#   readme_package_block.sh build|install [README]
set -euo pipefail

part="${1:?usage: readme_package_block.sh build|install [README]}"
readme="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md}"

block=$(awk '/^## / { in_section = ($0 == "## Install the package") }
             in_section && /^```/ { if (open) exit; open = 1; next }
             in_section && open' "$readme")
[ -n "$block" ] || { echo "readme_package_block.sh: no sh block under \"## Install the package\" in $readme" >&2; exit 1; }

case "$part" in
    build)   lines=$(grep '^scripts/' <<< "$block") ;;
    install) lines=$(grep -v '^scripts/' <<< "$block") ;;
    *)       echo "readme_package_block.sh: build or install, not '$part'" >&2; exit 2 ;;
esac
[ -n "$lines" ] || { echo "readme_package_block.sh: the block has no $part lines" >&2; exit 1; }
echo "$lines"
