#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the Debian package for another Debian release, in a clean root of
# that release: the project's own scripts/setup.sh --package,
# scripts/build.sh and scripts/package.sh run inside it on a copy of this
# tree (its tracked and untracked files, as they are now). Prints the
# package's path last: dist/fernwell_<version>~deb<N>_<arch>.deb.
#
#   scripts/package-in-root.sh 12|13
#
# Kept in ~/.cache/fernwell/release-roots/<codename>/ ($FERNWELL_CACHE):
#   <codename>.tar   the release's minimal root (scripts/debian-root.sh), made once
#   build-root/      a copy of it in which the set-up has run: its packages and
#                    JUCE tree stay, so a second run sets up nothing
#   ccache/          the root's own compiler cache, so that a rebuild is quick
#   archives/        the packages apt downloaded, shared with the install tests
# Delete build-root/ to start over from a clean root. Needs root (chroot,
# mounts, apt in the root).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: package-in-root.sh 12|13"
case "${1:-}" in
    12|bookworm) release=12 codename=bookworm ;;
    13|trixie)   release=13 codename=trixie ;;
    *)           echo "$usage" >&2; exit 2 ;;
esac
cache="${FERNWELL_CACHE:-$HOME/.cache/fernwell}/release-roots/$codename"
root="$cache/build-root"

log() { echo "[package-in-root $codename] $*" >&2; }

mkdir -p "$cache/ccache" "$cache/archives/partial" "$repo/dist"
# One build at a time in a root.
exec 9> "$cache/lock"
flock 9

"$repo/scripts/debian-root.sh" "$codename" "$cache/$codename.tar"
if [ ! -e "$root/.fernwell-root" ]; then
    log "unpacking a clean Debian $release root into $root"
    rm -rf "$root" "$root.partial"
    mkdir -p "$root.partial"
    tar -C "$root.partial" -xf "$cache/$codename.tar"
    touch "$root.partial/.fernwell-root"
    mv "$root.partial" "$root"
fi

# A fresh copy of the tree each time; files keep their times, so the build
# folder (outside the copy) rebuilds only what changed.
log "copying the tree into the root"
rm -rf "$root/src/fernwell"
mkdir -p "$root/src/fernwell"
git -C "$repo" ls-files -z --cached --others --exclude-standard \
    | (cd "$repo" && tar --null --files-from=- --ignore-failed-read -cf -) \
    | tar -C "$root/src/fernwell" -xf -
rm -rf "$root/src/fernwell/dist"

log "set-up, build and package in the root"
unshare --mount --propagation private -- bash -s "$root" "$cache" "${CMAKE_BUILD_PARALLEL_LEVEL:-}" <<'IN_ROOT' >&2
set -euo pipefail
root="$1" cache="$2" parallel="$3"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t sysfs sysfs "$root/sys"
mkdir -p "$root/var/cache/fernwell-ccache"
mount --bind "$cache/ccache" "$root/var/cache/fernwell-ccache"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
       CCACHE_DIR=/var/cache/fernwell-ccache FERNWELL_BUILD_DIR=/build ${parallel:+CMAKE_BUILD_PARALLEL_LEVEL=$parallel} \
       bash -c 'set -euo pipefail
                cd /src/fernwell
                scripts/setup.sh --package > /dev/null
                scripts/build.sh
                scripts/package.sh > /src/fernwell/package.path'
IN_ROOT

built="$root$(tail -n 1 "$root/src/fernwell/package.path")"
[ -f "$built" ] || { log "package.sh named no package"; exit 1; }
cp "$built" "$repo/dist/"
echo "$repo/dist/$(basename "$built")"
