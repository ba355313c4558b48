#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
#
# The Debian package in a clean root of the release it was built for, with no
# -dev packages: the README's package block installs it (its lines after the
# build's, with sudo) and apt pulls in every dependency, every library the
# programs open at run time is there, the renderer renders the bundled
# sample, and the Standalone under Xvfb shows the page. With --daw, the
# release's own Ardour then runs the DAW session tests (tests/daw, all their
# phases) on the installed LV2 and VST3, with the VST3 presets where the
# package puts them.
#
#   tests/package/clean_root_test.sh CODENAME PACKAGE.deb ARTEFACT_FOLDER CACHE_FOLDER [--daw]
#
# CACHE_FOLDER keeps the release's root as CODENAME.tar, made once with
# scripts/debian-root.sh, and the packages apt downloads into the root
# (archives/). Each run installs into a fresh copy of the root, which goes
# afterwards. Prints PASS and FAIL lines; exits 0 when everything passed.
# The Standalone's window checker comes from the Release build
# ($FERNWELL_BUILD_DIR). Needs root (chroot, mounts, apt).
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
usage="usage: clean_root_test.sh CODENAME PACKAGE.deb ARTEFACT_FOLDER CACHE_FOLDER [--daw]"
codename="${1:?$usage}"
deb="$(realpath "${2:?$usage}")"
artefacts="$(realpath -m "${3:?$usage}")"
cache="$(realpath -m "${4:?$usage}")"
daw=0
[ "${5:-}" = --daw ] && daw=1
checker="$build/tests/gui/fernwell_editor_window"
[ -x "$checker" ] || { echo "FAIL the window checker $checker is not built (scripts/build.sh all)"; exit 1; }

mkdir -p "$artefacts" "$cache/archives/partial"
if [ ! -s "$cache/$codename.tar" ]; then
    echo "--- making the clean $codename root (once; kept in $cache)"
    "$repo/scripts/debian-root.sh" "$codename" "$cache/$codename.tar" || { echo "FAIL mmdebstrap failed"; exit 1; }
fi

scratch=$(mktemp -d /var/tmp/fernwell-clean-root.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
mkdir -p "$root"
tar -C "$root" -xf "$cache/$codename.tar"
mkdir -p "$root/tmp/fernwell/tests" "$root/tmp/fernwell/samples" "$root/root/fernwell/dist"
# The package goes where scripts/package.sh leaves it in a clone in root's
# home (a folder only root may enter), and the README's own lines install it
# from there.
cp "$deb" "$root/root/fernwell/dist/"
install_lines=$("$repo/tests/package/readme_package_block.sh" install) \
    || { echo "FAIL the README's package block cannot be read"; exit 1; }
cp "$repo/samples/dry-voice-clicks.wav" "$root/tmp/sample.wav"
cp "$repo/samples/dry-voice-clicks.wav" "$root/tmp/fernwell/samples/"
# The session test with what it reads from the tree: the private-home routine
# and the processor's source, which holds the level at which a tail rests.
mkdir -p "$root/tmp/fernwell/tests/support" "$root/tmp/fernwell/Source"
cp -R "$repo/tests/daw" "$root/tmp/fernwell/tests/"
cp "$repo/tests/support/private_home.sh" "$root/tmp/fernwell/tests/support/"
cp "$repo/Source/PluginProcessor.cpp" "$root/tmp/fernwell/Source/"

# Everything in the root runs in a mount namespace of its own, so its mounts
# vanish with it whatever happens. The X servers' socket folder is shared with
# the root, so that the Standalone's window is found and photographed from
# outside.
unshare --mount --propagation private -- bash -s "$root" "$(basename "$deb")" "$cache/archives" \
        "$repo/tests/support/standalone_window_test.sh" "$checker" "$artefacts" "$daw" "$install_lines" <<'IN_ROOT'
set -u
root="$1" deb="$2" archives="$3" window_test="$4" checker="$5" artefacts="$6" daw="$7" install_lines="$8"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "PASS $*"; }

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t sysfs sysfs "$root/sys"
mount --bind "$archives" "$root/var/cache/apt/archives"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 "$@"; }
mkdir -p "$root/tmp/home"
release=$(. "$root/etc/os-release" && echo "Debian $VERSION_ID ($VERSION_CODENAME)")

# The root is thrown away afterwards: dpkg need not sync each file it unpacks.
apt_install() {
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            -o Dpkg::Options::=--force-unsafe-io "$@" > /dev/null
}
# The README's lines as root types them in the clone, with apt's question
# answered yes; they name the Debian 12
# package, and the README says that Debian 13's ends in ~deb13.
release_number=$(. "$root/etc/os-release" && echo "$VERSION_ID")
install_lines="${install_lines//\~deb12_/\~deb${release_number}_}"
if ! { in_root apt-get update -qq && apt_install sudo; }; then
    fail "apt-get could not install sudo on $release"
    exit 1
fi
printf 'APT::Get::Assume-Yes "true";\nDpkg::Options { "--force-unsafe-io"; };\n' > "$root/etc/apt/apt.conf.d/90fernwell-test"
if in_root env DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "cd /root/fernwell && $install_lines" \
        > "$artefacts/readme-install.log" 2>&1; then
    pass "the README's lines install $deb with every dependency on $release: ${install_lines//$'\n'/; }"
else
    cat "$artefacts/readme-install.log"
    fail "the README's lines failed on $release: ${install_lines//$'\n'/; }"
    exit 1
fi
grep -i "unsandboxed" "$artefacts/readme-install.log" > /dev/null \
    && fail "apt gave its notice about reading the package unsandboxed: $(grep -i unsandboxed "$artefacts/readme-install.log")" \
    || pass "apt read the package without a notice"

# A package is built for one release, and its version says which.
version=$(in_root dpkg-query -W -f='${Version}' fernwell)
[[ "$version" == *"~deb$release_number" ]] && pass "the package's version $version names the root's release" \
                                          || fail "the package's version $version does not end in ~deb$release_number"

dev_packages=$(in_root dpkg-query -W -f='${Package}\n' | grep -- '-dev$')
[ -z "$dev_packages" ] && pass "the root holds no -dev package" || fail "the root holds -dev packages: $dev_packages"

# Every library the programs name with a version must be found by the
# dynamic loader: that covers the ones opened with dlopen(), which no
# dependency tool sees. JUCE falls back to WebKitGTK 4.0 when 4.1 is
# missing, and goes without the screen saver extension.
optional="libwebkit2gtk-4.0.so.37 libjavascriptcoregtk-4.0.so.18 libsoup-2.4.so.1 libXss.so.1"
named=$(strings "$root/usr/bin/fernwell" "$root"/usr/lib/lv2/Fernwell.lv2/*.so "$root"/usr/lib/vst3/Fernwell.vst3/Contents/*/*.so \
        | grep -oE '^lib[A-Za-z0-9_+-]+(-[0-9.]+)?\.so\.[0-9]+$' | sort -u)
loader=$(in_root ldconfig -p)
missing=""
for soname in $named; do
    [[ " $optional " == *" $soname "* ]] && continue
    grep -q "^[[:space:]]*$soname " <<< "$loader" || missing+=" $soname"
done
[ -n "$named" ] && [ -z "$missing" ] && pass "the loader finds every library the programs name: $(echo $named)" \
                                    || fail "libraries named by the programs that the root lacks:${missing:- (none named at all)}"

if in_root /usr/bin/fernwell-render /tmp/sample.wav /tmp/out.wav --preset "Hall - Cathedral" --quiet; then
    in_seconds=$(soxi -D "$root/tmp/sample.wav"); out_seconds=$(soxi -D "$root/tmp/out.wav")
    awk -v i="$in_seconds" -v o="$out_seconds" 'BEGIN { exit !(o > i) }' \
        && pass "/usr/bin/fernwell-render rendered the sample: $in_seconds s in, $out_seconds s out with the tail" \
        || fail "the render is no longer than its input ($in_seconds s in, $out_seconds s out)"
    cp "$root/tmp/out.wav" "$artefacts/render-hall-cathedral.wav"
else
    fail "/usr/bin/fernwell-render failed in the root"
fi

# The Standalone's own window test, with the program started in the root.
launcher="$(dirname "$root")/fernwell-in-root"
cat > "$launcher" <<LAUNCHER
#!/bin/sh
exec chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp/home LANG=C.UTF-8 DISPLAY="\$DISPLAY" /usr/bin/fernwell
LAUNCHER
chmod +x "$launcher"
"$window_test" "$launcher" "$checker" "$artefacts/clean-root-standalone" \
    && pass "the Standalone in the root shows the page" || fail "the Standalone in the root did not show the page"

if [ "$daw" -eq 1 ]; then
    # What the session runner needs besides Ardour: sox for the test audio,
    # python3 for the comparison, gdb for reading a crash's stack.
    if apt_install ardour sox python3 gdb; then
        pass "apt-get install ardour: $(in_root dpkg-query -W -f='${Version}' ardour) on $release"
        for args in "LV2 /usr/lib/lv2/Fernwell.lv2 /usr/bin/fernwell-render" \
                    "VST3 /usr/lib/vst3/Fernwell.vst3 /usr/bin/fernwell-render /usr/share/vst3/presets/Brisquel/Fernwell"; do
            format="${args%% *}"
            if in_root timeout 1800 /tmp/fernwell/tests/daw/ardour_session_test.sh $args; then
                pass "Ardour's session test with the installed $format"
            else
                fail "Ardour's session test with the installed $format"
            fi
        done
    else
        fail "apt-get install ardour failed on $release"
    fi
fi
exit $((failures > 0))
IN_ROOT
