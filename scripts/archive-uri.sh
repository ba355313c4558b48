#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prints the Debian archive URI this machine's apt sources name (the first
# one that is not the security archive), so that what the scripts fetch
# comes from the same archive as the machine's own packages. With
# --security, the security archive's URI instead, or nothing when the
# sources name none.
#
#   scripts/archive-uri.sh [--security]
set -euo pipefail

if [ "${1:-}" = --security ]; then pick=(grep security); else pick=(grep -v security); fi

# Every candidate is collected first: the pipelines read their input to the
# end, and the first line is taken afterwards.
uris=""
if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    uris=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' /etc/apt/sources.list.d/*.sources \
           | grep -v '^#' | "${pick[@]}" | grep -i debian || true)
fi
if [ -z "$uris" ] && [ -f /etc/apt/sources.list ]; then
    uris=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) print $i }' /etc/apt/sources.list \
           | "${pick[@]}" || true)
fi
uri="${uris%%$'\n'*}"
if [ -z "$uri" ]; then
    [ "${1:-}" = --security ] && exit 0
    echo "cannot find a Debian archive URI in the apt configuration" >&2; exit 1
fi
echo "$uri"
