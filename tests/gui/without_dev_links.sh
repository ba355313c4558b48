#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs a command as on a machine without -dev packages: in a private mount
# namespace whose library folder has none of the link-time names
# ("libfoo.so" symlinks). Those names resolve only where a -dev package is
# installed, so a program that opens one by that name fails here as it would
# on a user's machine. Needs root (a mount namespace and an overlay).
#
# Usage: without_dev_links.sh <command> [argument...]

set -eu

[ "$#" -gt 0 ] || { echo "usage: $0 <command> [argument...]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for a private mount namespace" >&2; exit 2; }

libdir="/usr/lib/$(gcc -print-multiarch)"

# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare --mount --propagation private bash -euc '
libdir="$1"
shift

scratch=$(mktemp -d)
mount -t tmpfs fernwell-no-dev-links "$scratch"
mkdir "$scratch/upper" "$scratch/work"

# An overlay whiteout (a 0/0 character device) hides a name of the folder below.
hidden=0
for link in "$libdir"/lib*.so; do
    [ -L "$link" ] || continue
    mknod "$scratch/upper/$(basename "$link")" c 0 0
    hidden=$((hidden + 1))
done

mount -t overlay fernwell-no-dev-links -o "lowerdir=$libdir,upperdir=$scratch/upper,workdir=$scratch/work" "$libdir"

for link in "$libdir"/lib*.so; do
    [ -L "$link" ] && { echo "without_dev_links.sh: $link is still there" >&2; exit 1; }
done

echo "without_dev_links.sh: $hidden link-time names hidden in $libdir" >&2
exec "$@"
' without_dev_links "$libdir" "$@"
