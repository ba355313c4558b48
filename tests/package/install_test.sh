#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
#
# The Debian package as users meet it:
#   1. lintian finds no error and no warning that is not overridden;
#   2. in a clean Debian 12 root (no -dev packages), apt installs it with every
#      dependency, every library the programs open at run time is there, the
#      renderer renders the bundled sample, and the Standalone under Xvfb
#      shows the page;
#   3. on this machine, installed by apt, the plug-in host loads the VST3 and
#      the LV2 from the system folders and passes audio through them, lv2ls
#      lists the plug-in, Qtractor's scanner lists the CLAP, the desktop entry, the metainfo, the icons, the
#      manual pages and the bash completion are sound;
#   4. apt-get purge leaves none of the package's files. The purge also runs
#      when a check fails, so that no system copy shadows later tests.
#
#   tests/package/install_test.sh PACKAGE.deb [ARTEFACT FOLDER]
#
# The clean root (tests/package/clean_root_test.sh) is made once with
# mmdebstrap from the archive the machine's apt sources name, and kept as a
# tarball in ~/.cache/fernwell/clean-root ($FERNWELL_CACHE); later runs unpack
# it, and the packages apt downloads into it are kept there too. Needs root
# (chroot, mounts, apt).
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${FERNWELL_BUILD_DIR:-$repo/build}"
deb="$(realpath "${1:?usage: install_test.sh PACKAGE.deb [ARTEFACT FOLDER]}")"
artefacts="$(realpath -m "${2:-$build/tests/package/artefacts}")"
cache="${FERNWELL_CACHE:-$HOME/.cache/fernwell}/clean-root"
package=fernwell
plugin_uri="urn:brisquel:fernwell"
app_id="com.brisquel.fernwell"
plugin_host="$build/tests/plugin-host/fernwell-plugin-host_artefacts/Release/fernwell-plugin-host"
[ -x "$plugin_host" ] || plugin_host="$build/tests/plugin-host/fernwell-plugin-host"

. "$repo/tests/support/gui_common.sh"
require_tools lintian mmdebstrap unshare desktop-file-validate appstreamcli lv2ls man identify soxi

rm -rf "$artefacts"
mkdir -p "$artefacts"
scratch=$(mktemp -d /var/tmp/fernwell-package-test.XXXXXX)

purge_from_machine()
{
    if dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep "installed" > /dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=900 "$package" > "$artefacts/purge.log" 2>&1
    fi
}

cleanup()
{
    end_everything_started
    purge_from_machine
    rm -rf "$scratch"
}
trap cleanup EXIT

started=$SECONDS
step() { echo; echo "--- [$((SECONDS - started)) s] $*"; }

# ---------------------------------------------------------------- lintian
step "lintian"
lintian --fail-on error,warning --info --show-overrides "$deb" > "$artefacts/lintian.log" 2>&1
lintian_status=$?
cat "$artefacts/lintian.log"
[ "$lintian_status" -eq 0 ] && pass "lintian: no error, and no warning without an override" \
                             || fail "lintian reported errors or warnings (exit $lintian_status)"

# ---------------------------------------------------------------- the clean root
step "the package in a clean Debian 12 root"
"$repo/tests/package/clean_root_test.sh" bookworm "$deb" "$artefacts" "$cache" > "$artefacts/clean-root.log" 2>&1
root_status=$?
cat "$artefacts/clean-root.log"
[ "$root_status" -eq 0 ] || fail "checks in the clean root failed"

# ---------------------------------------------------------------- this machine
step "the package on this machine"
purge_from_machine
if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 "$deb" > "$artefacts/install.log" 2>&1; then
    pass "apt-get install $(basename "$deb") on this machine"
else
    cat "$artefacts/install.log"
    fail "apt-get install failed on this machine"
    exit 1
fi
mapfile -t package_files < <(dpkg -L "$package")

# Full paths and the system LV2 folder only: the user install in ~/.lv2,
# ~/.vst3 and ~/.local/bin cannot stand in for the package. The plug-in writes
# its presets under a private home.
use_private_home "$scratch/home"
export LV2_PATH=/usr/lib/lv2

# Both formats show the plug-in's eight parameters (the wrappers add a
# host bypass of their own), under the same names.
declare -A parameter_names
for bundle in /usr/lib/vst3/Fernwell.vst3 /usr/lib/lv2/Fernwell.lv2; do
    listing=$("$plugin_host" list "$bundle" 2> "$artefacts/list.err")
    echo "$listing" > "$artefacts/list-$(basename "$bundle").txt"
    names=$(awk -F '\t' '/^[0-9]+\t/ && $2 != "Bypass" { print $2 }' <<< "$listing" | sort)
    parameter_names[$bundle]="$names"
    [ "$(grep -c . <<< "$names")" -eq 8 ] && pass "$bundle loads and lists eight parameters: $(echo $names | tr '\n' ' ')" \
                                         || fail "$bundle lists other parameters: $listing $(cat "$artefacts/list.err")"

    bench=$("$plugin_host" bench "$bundle" --seconds 2 2>&1)
    reverb=$(sed -n 's/.*output minus input \([0-9.]*\)).*/\1/p' <<< "$bench")
    awk -v r="${reverb:-0}" 'BEGIN { exit !(r > 0.001) }' \
        && pass "$bundle passes audio and adds reverb (RMS of output minus input: $reverb)" \
        || fail "$bundle passed no reverb: $bench"
done

[ "${parameter_names[/usr/lib/vst3/Fernwell.vst3]}" = "${parameter_names[/usr/lib/lv2/Fernwell.lv2]}" ] \
    && pass "the VST3 and the LV2 name the same parameters" || fail "the VST3 and the LV2 name different parameters"
# The IDs users type: the LV2 names each parameter by its port symbol (a
# property URI after the plug-in's in builds before the control ports).
parameter_ids=$(sed -n "s/.*\tid \(des:$plugin_uri:\|sym:\)\([A-Z]*\)\t.*/\2/p" "$artefacts/list-Fernwell.lv2.txt")

lv2ls | grep -x "$plugin_uri" > /dev/null && pass "lv2ls lists $plugin_uri" || fail "lv2ls does not list $plugin_uri"

# The CLAP in the system folder CLAP hosts search, as Qtractor's scanner lists it.
clap=/usr/lib/clap/Fernwell.clap
if [ -f "$clap" ]; then
    env -u DISPLAY "$repo/tests/host/clap_qtractor_scan.sh" "$clap" > "$artefacts/clap-scan.log" 2>&1 \
        && pass "$clap: $(grep '^PASS' "$artefacts/clap-scan.log" | sed -n '$p')" || fail "$clap: $(cat "$artefacts/clap-scan.log")"
else
    fail "$clap is not installed"
fi

desktop_file="/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop_file" && pass "desktop-file-validate $desktop_file" || fail "desktop-file-validate $desktop_file"
grep -qx 'Categories=AudioVideo;Audio;' "$desktop_file" && grep -qx 'Exec=fernwell' "$desktop_file" \
    && pass "the desktop entry starts fernwell under AudioVideo;Audio" || fail "the desktop entry's Exec or Categories are wrong"
metainfo="/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" > "$artefacts/appstream.log" 2>&1 \
    && pass "appstreamcli validate --no-net $metainfo" || { cat "$artefacts/appstream.log"; fail "appstreamcli validate $metainfo"; }

for size in 48 128 256; do
    icon="/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    actual=$(identify -format '%wx%h' "$icon" 2> /dev/null)
    [ "$actual" = "${size}x${size}" ] && pass "icon $icon is ${size}x${size}" || fail "icon $icon is '${actual:-missing}'"
done

for page in fernwell fernwell-render; do
    file="/usr/share/man/man1/$page.1.gz"
    text=$(MANWIDTH=80 man --warnings -l "$file" 2> "$artefacts/man-$page.err")
    [ $? -eq 0 ] && [ ! -s "$artefacts/man-$page.err" ] && [ -n "$text" ] \
        && pass "man -l $file renders without warnings" || fail "man -l $file: $(cat "$artefacts/man-$page.err")"
    echo "$text" > "$artefacts/man-$page.txt"
done
# The renderer's page is made from its --help: every option it offers is on it.
options=$(/usr/bin/fernwell-render --help | sed -n 's/^  \(-[-a-zA-Z]*\).*/\1/p')
undocumented=""
for option in $options; do grep -q -- "$option" "$artefacts/man-fernwell-render.txt" || undocumented+=" $option"; done
[ -n "$options" ] && [ -z "$undocumented" ] && pass "fernwell-render.1 documents every option of --help" \
                                            || fail "fernwell-render.1 lacks:${undocumented:- (no options read)}"

# Bash completion, as bash-completion loads it: what it offers after a
# partial command line, compared with what the installed programs accept.
complete_line()
{
    bash -c '. /usr/share/bash-completion/bash_completion
             . /usr/share/bash-completion/completions/fernwell-render
             COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}
             read -ra COMP_WORDS <<< "$COMP_LINE"; [[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
             COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
             _fernwell_render /usr/bin/fernwell-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
             printf "%s\n" "${COMPREPLY[@]}"' _ "$1" 2> /dev/null | sort
}
check_completion()   # check_completion WHAT "COMMAND LINE" EXPECTED-LINES
{
    local offered
    offered=$(complete_line "$2")
    [ "$offered" = "$(sort <<< "$3")" ] && pass "completion of $1" \
        || fail "completion of $1 ('$2'): offered [$(echo $offered)], expected [$(echo $3)]"
}
check_completion "parameter IDs" "fernwell-render --set " "$(for id in $parameter_ids; do echo "$id="; done)"
check_completion "voicings" "fernwell-render --set TYPE=" "$(printf '%s\n' Booth Room Hall Spring Plate Ambient)"
check_completion "voicings by prefix" "fernwell-render --set TYPE=P" "Plate"
check_completion "all presets" "fernwell-render --preset " "$(/usr/bin/fernwell-render --list-presets)"
check_completion "presets by prefix" "fernwell-render --preset Hall" "$(/usr/bin/fernwell-render --list-presets | grep '^Hall')"
check_completion "options" "fernwell-render --" "$(/usr/bin/fernwell-render --help | sed -n 's/^  \(--[-a-z]*\).*/\1/p')"
check_completion "bit depths" "fernwell-render in.wav out.wav --bits " "$(printf '%s\n' 16 24 32)"

# ---------------------------------------------------------------- purge
step "apt-get purge $package"
purge_from_machine
left=""
for path in "${package_files[@]}"; do
    case "$path" in /usr/lib/vst3/* | /usr/lib/lv2/* | /usr/lib/clap/* | /usr/bin/* | *fernwell* | *Fernwell*) ;; *) continue ;; esac
    [ -e "$path" ] || [ -L "$path" ] && left+=" $path"
done
dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep "installed" > /dev/null && fail "$package is still installed"
[ "${#package_files[@]}" -gt 0 ] && [ -z "$left" ] \
    && pass "apt-get purge $package removed all ${#package_files[@]} of its paths that are its own" \
    || fail "after the purge these are left:${left:- (the package listed only ${#package_files[@]} paths)}"

echo
echo "package test: $failures check(s) failed in $((SECONDS - started)) s; artefacts in $artefacts"
[ "$failures" -eq 0 ]
