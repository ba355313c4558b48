#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Prints the Debian archive URI this machine's apt sources name (the first
# one that is not the security archive), so that what the scripts fetch
# comes from the same archive as the machine's own packages.
set -euo pipefail

uri=""
if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' /etc/apt/sources.list.d/*.sources \
          | grep -v -e security -e '^#' | grep -i debian | sed -n 1p || true)
fi
if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list \
          | grep -v security | sed -n 1p || true)
fi
[ -n "$uri" ] || { echo "cannot find a Debian archive URI in the apt configuration" >&2; exit 1; }
echo "$uri"
