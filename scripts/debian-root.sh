#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes a minimal root of a Debian release (mmdebstrap's "apt" variant: apt
# and what it needs, nothing else) as a tarball, from the archive this
# machine's apt sources name: the release, its updates and, where the
# machine names a security archive, its security updates. An existing
# tarball is left as it is. Needs root.
#
#   scripts/debian-root.sh CODENAME TARBALL      e.g. trixie ~/.cache/fernwell/…/trixie.tar
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
codename="${1:?usage: debian-root.sh CODENAME TARBALL}"
tarball="${2:?usage: debian-root.sh CODENAME TARBALL}"

[ -s "$tarball" ] && exit 0

uri=$("$here/archive-uri.sh")
security=$("$here/archive-uri.sh" --security)
sources=("deb $uri $codename main" "deb $uri $codename-updates main")
[ -z "$security" ] || sources+=("deb $security $codename-security main")

mkdir -p "$(dirname "$tarball")"
rm -f "$tarball.partial"
mmdebstrap --quiet --variant=apt --format=tar "$codename" "$tarball.partial" "${sources[@]}"
mv "$tarball.partial" "$tarball"
