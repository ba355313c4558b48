#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Takes a fresh Debian 12 machine to a buildable Fernwell tree.
#
#   scripts/setup.sh            packages for building + the JUCE tree
#   scripts/setup.sh --package  also what scripts/package.sh needs
#   scripts/setup.sh --tests    also what the test suite needs (browser, Xvfb, hosts)
#   scripts/setup.sh --clang    also clang 22 for the sanitizer/fuzz configurations
#
# Idempotent: packages already installed and a JUCE tree already unpacked are
# left alone, so a second run does nothing. Prints the JUCE tree's path last.
set -euo pipefail

want_tests=0
want_package=0
want_clang=0
for arg in "$@"; do
    case "$arg" in
        --tests) want_tests=1; want_package=1 ;;
        --package) want_package=1 ;;
        --clang) want_clang=1 ;;
        *) echo "setup.sh: unknown option '$arg'" >&2; exit 2 ;;
    esac
done

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
cache="${FERNWELL_CACHE:-$HOME/.cache/fernwell}"

juce_wanted_version="${FERNWELL_JUCE_VERSION:-8.0.6+ds-2}"
juce_suite="trixie"

log() { echo "[setup] $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---------------------------------------------------------------- packages
build_packages=(
    build-essential cmake ninja-build pkg-config ccache dpkg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
    libwebkit2gtk-4.1-dev libgtk-3-dev fonts-ebgaramond
    libgtest-dev libgmock-dev libbenchmark-dev
)
test_packages=(
    xvfb xauth xdotool imagemagick sox espeak-ng xsettingsd
    chromium nodejs npm
    jalv jackd2 lilv-utils
    ardour gdb
    lintian mmdebstrap desktop-file-utils appstream man-db bash-completion
    clang-format-14
)
package_packages=( help2man )
clang_packages=( clang-22 libclang-rt-22-dev llvm-22 )

missing_packages() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
            echo "$p"
        fi
    done
}

apt_updated=0
install_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    # nodejs/npm may come from another repository already; don't fight it.
    local filtered=()
    for p in "${missing[@]}"; do
        if [ "$p" = "nodejs" ] && command -v node >/dev/null; then continue; fi
        if [ "$p" = "npm" ] && command -v npm >/dev/null; then continue; fi
        filtered+=("$p")
    done
    [ "${#filtered[@]}" -eq 0 ] && return 0
    log "installing: ${filtered[*]}"
    if [ "$apt_updated" -eq 0 ]; then
        as_root apt-get update -qq
        apt_updated=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
}

install_packages "${build_packages[@]}"
[ "$want_package" -eq 1 ] && install_packages "${package_packages[@]}"
[ "$want_tests" -eq 1 ] && install_packages "${test_packages[@]}"
[ "$want_clang" -eq 1 ] && install_packages "${clang_packages[@]}"

# ---------------------------------------------------------------- JUCE
# Debian's source package, with Debian's patches applied (they make JUCE use
# the system zlib/png/jpeg/flac). Fetched through a private apt configuration
# that only knows one deb-src line, so no binary from a newer suite can ever
# be installed. The archive URI is taken from this machine's own apt sources.
juce_dir_for() { echo "$cache/juce-${1%%+*}"; }

archive_uri() {
    "$here/archive-uri.sh" || { echo "setup.sh: no archive to fetch JUCE from" >&2; exit 1; }
}

version_ok() {
    # Accept 8.0.x with x >= 6.
    local upstream="${1%%+*}"
    upstream="${upstream#*:}"
    case "$upstream" in
        8.0.*) local patch="${upstream#8.0.}"; patch="${patch%%[!0-9]*}"; [ "${patch:-0}" -ge 6 ] ;;
        *) return 1 ;;
    esac
}

fetch_juce() {
    local apt_dir="$cache/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(archive_uri) $juce_suite main" > "$apt_dir/sources.list"
    local apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
    )
    log "fetching Debian's juce source package from $juce_suite"
    apt-get "${apt_opts[@]}" update -qq
    local available
    available=$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n 1)
    [ -n "$available" ] || { echo "setup.sh: no juce source package found in $juce_suite" >&2; exit 1; }
    local version="$juce_wanted_version"
    if ! apt-cache "${apt_opts[@]}" showsrc "juce" 2>/dev/null | grep -x "Version: $version" >/dev/null; then
        version="$available"
    fi
    if ! version_ok "$version"; then
        echo "setup.sh: Debian offers juce $version; Fernwell needs JUCE 8.0.x with x >= 6." >&2
        echo "          Point the build at another JUCE 8 tree with -DFERNWELL_JUCE_DIR=/path/to/JUCE." >&2
        exit 1
    fi
    local work="$cache/src/work"
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && apt-get "${apt_opts[@]}" source -qq "juce=$version" >/dev/null)
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'juce-*' -print -quit)
    [ -n "$unpacked" ] && [ -f "$unpacked/CMakeLists.txt" ] || { echo "setup.sh: apt-get source did not unpack a JUCE tree" >&2; exit 1; }
    grep -q "juce_add_plugin\|JUCE" "$unpacked/CMakeLists.txt"
    local dest; dest=$(juce_dir_for "$version")
    rm -rf "$dest"
    mv "$unpacked" "$dest"
    echo "$version" > "$dest/.fernwell-debian-version"
    rm -rf "$work"
    ln -sfn "$dest" "$cache/juce"
    log "JUCE $version unpacked in $dest"
}

if [ -n "${FERNWELL_JUCE_DIR:-}" ]; then
    juce_dir="$FERNWELL_JUCE_DIR"
elif [ -f "$cache/juce/.fernwell-debian-version" ]; then
    juce_dir="$(readlink -f "$cache/juce")"
else
    fetch_juce
    juce_dir="$(readlink -f "$cache/juce")"
fi

# Local fixes to the JUCE tree. The tree records each patch it carries with
# its checksum in .fernwell-patches, so a second run applies only new ones.
# A recorded patch that changed or went away means the tree holds code that
# no patch here describes: a tree of our own is then unpacked afresh and
# patched from the start, and a tree the user pointed us at is theirs to mend.
# (Trees made before the record existed are read by dry runs, once.)
patch_record() { echo "$juce_dir/.fernwell-patches"; }

recorded_patches_current() {
    local name sum
    [ -f "$(patch_record)" ] || return 0
    while read -r sum name; do
        [ -f "$repo/cmake/juce-patches/$name" ] || return 1
        [ "$(sha256sum < "$repo/cmake/juce-patches/$name" | cut -d' ' -f1)" = "$sum" ] || return 1
    done < "$(patch_record)"
}

apply_patches() {
    local patch name record; record="$(patch_record)"
    local known=0; [ -f "$record" ] && known=1
    touch "$record"
    for patch in "$repo"/cmake/juce-patches/*.patch; do
        [ -f "$patch" ] || continue
        name="$(basename "$patch")"
        if [ "$known" -eq 1 ]; then
            awk -v n="$name" '$2 == n { found = 1 } END { exit !found }' "$record" && continue
        elif patch -d "$juce_dir" -p1 --dry-run -R -s -f < "$patch" >/dev/null 2>&1; then
            echo "$(sha256sum < "$patch" | cut -d' ' -f1) $name" >> "$record"
            continue   # applied before the record was kept
        fi
        log "applying $name to $juce_dir"
        patch -d "$juce_dir" -p1 -s -f < "$patch" >/dev/null \
            || { echo "setup.sh: $name does not apply to $juce_dir" >&2; return 1; }
        echo "$(sha256sum < "$patch" | cut -d' ' -f1) $name" >> "$record"
    done
}

if ! recorded_patches_current; then
    if [ -n "${FERNWELL_JUCE_DIR:-}" ]; then
        echo "setup.sh: $juce_dir carries patches that differ from cmake/juce-patches/ (see $(patch_record)); apply them to a pristine JUCE 8 tree" >&2
        exit 1
    fi
    log "the patches in cmake/juce-patches/ changed: unpacking JUCE afresh"
    fetch_juce
    juce_dir="$(readlink -f "$cache/juce")"
fi
apply_patches

echo "$juce_dir"
