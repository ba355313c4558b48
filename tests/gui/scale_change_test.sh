#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A scale that changes while the window is open is followed: the desktop's
# (XSETTINGS from xsettingsd going from 1 to 2, as a setting changed or a
# move to another monitor gives it a program) and, with --host, the host's
# (setScaleFactor from 1 to 2 on the open editor of fernwell-plugin-host).
# Each time the editor grows to 1000 x 700 device pixels and its picture
# matches Chromium's at a device scale factor of 2, by the same comparison as
# scale_test.sh, on WebKit's layout of the page at scale 1 (at whole scales
# WebKit's layout does not change with the zoom).
#
# Usage: scale_change_test.sh [--host <fernwell-plugin-host> <plug-in bundle>]
#                             <fernwell_editor_window> <tests/support/browser folder> <JUCE tree> <artefact folder>

set -u
host=""
if [ "$1" = --host ]; then
    host=$(realpath "$2")
    bundle=$(realpath "$3")
    shift 3
fi

program=$(realpath "$1")
browser_support=$(realpath "$2")
juce_dir="$3"
artefacts="$4"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools node /usr/bin/chromium xsettingsd

enter_private_home "$artefacts"
start_xvfb "$artefacts" || exit 1

printf 'Gdk/WindowScalingFactor 1\nXft/DPI 98304\n' > "$artefacts/xsettingsd.conf"
start_in_own_session "$artefacts/xsettingsd.log" xsettingsd -c "$artefacts/xsettingsd.conf"
xsettingsd_pgid=$started_pgid
for _ in $(seq 50); do
    grep -q "Loaded" "$artefacts/xsettingsd.log" && break
    sleep 0.1
done

log="$artefacts/editor-window.log"
start_in_own_session "$log" "$program" --show-defaults "$artefacts"
app_pgid=$started_pgid

# compare_at_2 <picture>: the picture against Chromium's at 2, on the page's
# facts at scale 1.
compare_at_2()
{
    python3 - "$artefacts/webkit-defaults.json" "$artefacts/$1.json" << 'PY'
import json, sys
report = json.load(open(sys.argv[1]))
report["page"]["devicePixelRatio"] = 2
json.dump(report, open(sys.argv[2], "w"))
PY
    "$program" --compare "$artefacts" "$1" chromium-defaults || failures=$((failures + 1))
}

if ! wait_for_file "$artefacts/defaults.txt" 90; then
    fail "the program never reported the page at rest"
    cat "$log"
    exit 1
fi

# ready, window_id, device_pixel_ratio, editor_width, editor_height
. "$artefacts/defaults.txt"
[ "$ready" = 1 ] && [ "$editor_width" = 500 ] && [ "$editor_height" = 350 ] \
    || fail "the page was not at rest at 500 x 350 before the change (ready $ready, $editor_width x $editor_height)"

if FERNWELL_JUCE_DIR="$juce_dir" node "$(dirname "$0")/chromium-reference.js" "$artefacts" 2 > "$artefacts/chromium.log" 2>&1; then
    pass "Chromium photographed the page at scale 2"
else
    fail "Chromium could not photograph the page"
    cat "$artefacts/chromium.log"
fi

if [ -z "$host" ]; then
    printf 'Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n' > "$artefacts/xsettingsd.conf"
    kill -HUP -- "-$xsettingsd_pgid"

    size=""
    for _ in $(seq 50); do
        eval "$(xdotool getwindowgeometry --shell "$window_id")"
        size="$WIDTH x $HEIGHT"
        [ "$size" = "1000 x 700" ] && break
        sleep 0.2
    done
    sleep 2

    echo "SIZE desktop 1 -> 2 while open: expected 1000 x 700, got $size"
    if [ "$size" = "1000 x 700" ]; then
        pass "the window followed the desktop's scale from 1 to 2"
    else
        fail "the window is $size after the desktop's scale went from 1 to 2"
    fi

    import -window "$window_id" "$artefacts/desktop-changed.png"
    compare_at_2 desktop-changed
fi

end_group "$app_pgid"

if [ -n "$host" ]; then
    mkdir -p "$artefacts/host"
    start_in_own_session "$artefacts/host.log" "$host" window "$bundle" "$artefacts/host" --scale 1
    host_pgid=$started_pgid

    if wait_for_file "$artefacts/host/window.txt" 120; then
        echo 2 > "$artefacts/host/scale.txt"

        if wait_for_file "$artefacts/host/window-rescaled.txt" 60; then
            # ready, window_id, editor_x, editor_y, editor_width, editor_height
            . "$artefacts/host/window-rescaled.txt"
            echo "SIZE host $(basename "$bundle") 1 -> 2 while open: expected 1000 x 700, got $editor_width x $editor_height"

            if [ "$ready" = 1 ] && [ "$editor_width" = 1000 ] && [ "$editor_height" = 700 ]; then
                pass "the hosted editor followed the host's scale from 1 to 2"
            else
                fail "the hosted editor is $editor_width x $editor_height (page shown: $ready) after the host's scale went from 1 to 2"
            fi

            import -window root -crop "${editor_width}x${editor_height}+${editor_x}+${editor_y}" +repage "$artefacts/host-changed.png"
            compare_at_2 host-changed
        else
            fail "the host never reported its window after the new scale"
        fi
    else
        fail "the host never reported its window"
        cat "$artefacts/host.log"
    fi

    touch "$artefacts/host/done"
    end_group "$host_pgid"
fi

[ "$failures" -eq 0 ] || { echo "--- program log"; cat "$log"; }
exit $((failures > 0))
