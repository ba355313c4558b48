#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
#
# Builds dist/fernwell_<version>_<arch>.deb from the Release build in build/
# (or $FERNWELL_BUILD_DIR), as scripts/build.sh and scripts/test.sh make it:
# the build's own install rules (packaging/CMakeLists.txt) put the files in a
# staging root, the renderer's manual page is made from its --help, and
# dpkg-deb packs the root. Prints the package's path last.
#
#   scripts/package.sh
#
# A package fits the Debian release it was built on (the library packages it
# depends on are named per release), so its version says which, the way
# Debian marks builds for a stable release: 1.5.5-1~deb12 on Debian 12,
# 1.5.5-1~deb13 on Debian 13. packaging/changelog holds an entry for each
# release's build of the project's version; the package's version is that
# entry's, and its changelog that entry and the older ones below it.
# scripts/package-in-root.sh builds the package for another release.
#
# Needs dpkg-dev and help2man (scripts/setup.sh --package installs both).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
dist="$repo/dist"
package=fernwell

# Components of the install rules that belong in the package; JUCE's tree
# brings install rules of its own, which stay out.
components=(plugins programs data presets)

# Libraries JUCE opens with dlopen() at run time, which dpkg-shlibdeps cannot
# see: the web view (WebKitGTK and what it is opened with) and X11.
runtime_depends="libwebkit2gtk-4.1-0, libjavascriptcoregtk-4.1-0, libsoup-3.0-0, libgtk-3-0, libglib2.0-0"
runtime_depends+=", libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1"
# The page's typeface.
runtime_depends+=", fonts-ebgaramond"
# Opened only when present: the screen saver extension, to keep the screen awake.
runtime_recommends="libxss1"

die() { echo "package.sh: $*" >&2; exit 1; }

for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog help2man; do
    command -v "$tool" > /dev/null || die "$tool is missing (scripts/setup.sh --package installs it)"
done

# Brings the Release build up to date; with nothing changed, ninja does nothing.
"$repo/scripts/build.sh" > /dev/null

project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$project_version" ] || die "no project version in $build/CMakeCache.txt"
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
[[ "$release" =~ ^[0-9]+$ ]] || die "/etc/os-release names no numbered Debian release; build on a stable release"
arch=$(dpkg --print-architecture)

# The newest entry for this release's build of the project's version, e.g.
# "fernwell (1.5.5-1~deb13) trixie; ...".
version=$(awk -v project="$project_version-" -v suffix="~deb$release" '
    /^[a-z]/ && version == "" {
        v = $2; gsub(/[()]/, "", v)
        if (index(v, project) == 1 && substr(v, length(v) - length(suffix) + 1) == suffix) version = v
    }
    END { print version }' "$repo/packaging/changelog")
[ -n "$version" ] \
    || die "packaging/changelog has no entry $project_version-<revision>~deb$release for this project version on Debian $release; add one"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"

for component in "${components[@]}"; do
    DESTDIR="$root" cmake --install "$build" --prefix /usr --component "$component" > /dev/null
done

bin="$root/usr/bin"
[ -x "$bin/fernwell" ] && [ -x "$bin/fernwell-render" ] || die "the install rules left no programs in /usr/bin"

# What Debian's packaging helpers would do: stripped binaries, compressed
# manual pages and changelog, regular permissions.
mapfile -t elf_files < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print | sort)
for file in "${elf_files[@]}"; do
    case "$file" in
        *.so) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file" ;;
        *)    strip --remove-section=.comment --remove-section=.note "$file" ;;
    esac
done

man1="$root/usr/share/man/man1"
mkdir -p "$man1"
description=$("$bin/fernwell-render" --help | sed -n '1 { s/^fernwell-render: //; s/\.$//; p }')
help2man --no-info --section=1 --name="$description" --output="$man1/fernwell-render.1" "$bin/fernwell-render"

# A package whose version has a Debian revision names its changelog
# changelog.Debian.gz. Newer releases' entries stay out of it.
doc="$root/usr/share/doc/$package"
mkdir -p "$doc"
awk -v header="$package ($version)" 'index($0, header) == 1 { from = 1 } from' "$repo/packaging/changelog" > "$stage/changelog"
gzip -9n < "$stage/changelog" > "$doc/changelog.Debian.gz"
maintainer=$(dpkg-parsechangelog -l "$stage/changelog" -S Maintainer)
gzip -9n "$man1"/*.1

find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$bin"/*

# Linked libraries, as dpkg-shlibdeps finds them (it reads debian/control).
mkdir -p "$stage/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O "${elf_files[@]}" 2> "$stage/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') \
    || { cat "$stage/shlibdeps.log" >&2; die "dpkg-shlibdeps failed"; }
[ -n "$shlibs" ] || die "dpkg-shlibdeps found no libraries"

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f 1)

cat > "$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $shlibs, $runtime_depends
Recommends: $runtime_recommends
Section: sound
Priority: optional
Homepage: https://brisquel.example
Description: stereo reverb with six voicings (VST3 and LV2 plug-ins)
 Fernwell adds reverberation to a stereo signal. Six voicings (Booth, Room,
 Hall, Spring, Plate and Ambient) are shaped by character, decay, size, a
 switchable low cut, and wet and dry levels: eight automatable parameters.
 Its window is a web page in the system web view, styled as an old
 botanical print; 24 factory presets come with it.
 .
 This package contains the VST3 and LV2 plug-ins, the stand-alone
 application "fernwell", and "fernwell-render", which renders audio files
 through the reverb from the command line.
EOF

mkdir -p "$dist"
deb="$dist/${package}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "$deb"
