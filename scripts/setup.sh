#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Takes a fresh Debian 12 or 13 machine to a buildable Fernwell tree.
#
#   scripts/setup.sh                packages for building + the JUCE tree
#   scripts/setup.sh --package      also what scripts/package.sh needs
#   scripts/setup.sh --stage=NAME   also what that stage of scripts/test.sh needs
#                                   (repeatable; scripts/test.sh STAGE… passes its stages)
#   scripts/setup.sh --tests        also what every test stage needs (browser, Xvfb, hosts)
#   scripts/setup.sh --clang        also clang 22 for the sanitizer/fuzz configurations
#
# Idempotent: packages already installed and a JUCE tree already unpacked are
# left alone, so a second run does nothing. Prints the JUCE tree's path last.
set -euo pipefail

want_tests=0
want_package=0
want_clang=0
stages=()
for arg in "$@"; do
    case "$arg" in
        --tests) want_tests=1; want_package=1 ;;
        --package) want_package=1 ;;
        --clang) want_clang=1 ;;
        --stage=*) stages+=("${arg#--stage=}") ;;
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
    liblilv-dev   # the bare LV2 host of the host stage reads the bundle's description with lilv
    dpf-source    # the CLAP headers, for the build and the host stage
)
package_packages=( help2man )
clang_packages=( clang-22 libclang-rt-22-dev llvm-22 )

# What each stage of scripts/test.sh needs besides the build's packages. Every
# stage builds the tests, whose configuration also wants Python (which the
# web view's -dev packages bring in already). The windows under Xvfb need
# xvfb, xauth, xdotool, and imagemagick's import.
tests_build_packages=( python3 )
unit_packages=( clang-format-14 )
render_packages=( )
page_packages=( chromium nodejs npm )
gui_packages=( xvfb xauth xdotool imagemagick xsettingsd chromium nodejs npm )
# The host's scale tests compare with Chromium's picture, at a desktop scale
# from xsettingsd.
host_packages=( xvfb xauth xdotool imagemagick sox jalv jackd2 lilv-utils lv2-dev sordi qtractor
                xsettingsd chromium nodejs npm )
package_stage_packages=( "${package_packages[@]}" lintian mmdebstrap desktop-file-utils appstream man-db bash-completion
                         lilv-utils imagemagick sox xvfb xauth xdotool
                         qtractor )   # its plug-in scanner lists the installed CLAP
daw_packages=( ardour gdb sox xvfb xauth )
sanitizers_packages=( "${clang_packages[@]}" )
debian13_packages=( mmdebstrap xvfb xauth xdotool imagemagick sox )

# --tests: every stage's, and espeak-ng, which made the bundled sample
# (samples/make_sample.sh).
test_packages=(
    "${tests_build_packages[@]}" "${unit_packages[@]}" "${render_packages[@]}" "${page_packages[@]}" "${gui_packages[@]}"
    "${host_packages[@]}" "${package_stage_packages[@]}" "${daw_packages[@]}" "${debian13_packages[@]}"
    espeak-ng
)

stage_packages=()
[ "${#stages[@]}" -eq 0 ] || stage_packages+=("${tests_build_packages[@]}")
for stage in "${stages[@]}"; do
    case "$stage" in
        unit)       stage_packages+=("${unit_packages[@]}") ;;
        render)     stage_packages+=("${render_packages[@]}") ;;
        page)       stage_packages+=("${page_packages[@]}") ;;
        gui)        stage_packages+=("${gui_packages[@]}") ;;
        host)       stage_packages+=("${host_packages[@]}") ;;
        package)    stage_packages+=("${package_stage_packages[@]}") ;;
        daw)        stage_packages+=("${daw_packages[@]}") ;;
        sanitizers) stage_packages+=("${sanitizers_packages[@]}") ;;
        debian13)   stage_packages+=("${debian13_packages[@]}") ;;
        *) echo "setup.sh: unknown stage '$stage'" >&2; exit 2 ;;
    esac
done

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
    if [ -n "${FERNWELL_SETUP_PROGRESS:-}" ]; then
        # apt's status lines, as "[setup] progress downloading|installing PERCENT"
        # whenever the whole percentage moves on.
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
                -o APT::Status-Fd=1 "${filtered[@]}" \
            | awk -F: '$1 == "dlstatus" || $1 == "pmstatus" {
                           what = $1 == "dlstatus" ? "downloading" : "installing"
                           percent = int($3)
                           if (what != last_what || percent != last) print "[setup] progress " what " " percent
                           last_what = what; last = percent; fflush()
                       }' >&2
    else
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
    fi
}

install_packages "${build_packages[@]}"
[ "$want_package" -eq 1 ] && install_packages "${package_packages[@]}"
[ "$want_tests" -eq 1 ] && install_packages "${test_packages[@]}"
[ "$want_clang" -eq 1 ] && install_packages "${clang_packages[@]}"
[ "${#stage_packages[@]}" -eq 0 ] || install_packages "${stage_packages[@]}"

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
    local patch name record applied=(); record="$(patch_record)"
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
        patch -d "$juce_dir" -p1 -s -f < "$patch" >/dev/null \
            || { echo "setup.sh: $name does not apply to $juce_dir" >&2; return 1; }
        echo "$(sha256sum < "$patch" | cut -d' ' -f1) $name" >> "$record"
        applied+=("${name%.patch}")
    done
    [ "${#applied[@]}" -eq 0 ] || log "applied ${#applied[@]} patches to $juce_dir (${applied[*]})"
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
