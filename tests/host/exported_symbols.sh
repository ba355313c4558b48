#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A plug-in binary exports its entry points and nothing else: every other
# exported symbol can be bound to another plug-in's copy of the same name, and
# an exported STB_GNU_UNIQUE object keeps glibc from ever unloading the
# binary, so the host never sees it torn down for real.
#
# Usage: exported_symbols.sh <binary> <symbol>...   (the symbols it must export)

set -u
binary="$1"
shift

if [ ! -f "$binary" ]; then
    echo "FAIL $binary does not exist (build it first)"
    exit 1
fi

expected=$(printf '%s\n' "$@" | sort -u)
exported=$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort -u)
extra=$(comm -13 <(echo "$expected") <(echo "$exported"))
missing=$(comm -23 <(echo "$expected") <(echo "$exported"))
failures=0

if [ -n "$extra" ]; then
    echo "FAIL $binary exports $(echo "$extra" | wc -l) symbol(s) besides its entry points:"
    echo "$extra" | c++filt | sed 's/^/    /'
    failures=1
fi

if [ -n "$missing" ]; then
    echo "FAIL $binary does not export: $(echo $missing)"
    failures=1
fi

[ "$failures" -eq 0 ] && echo "PASS $binary exports exactly: $(echo $exported)"
exit "$failures"
