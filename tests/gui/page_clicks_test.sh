#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The page is no web browser: the mouse buttons a browser gives its own
# meanings (the right button's menu of Back, Forward and Reload, the middle
# button, buttons 8 and 9 for back and forward) leave it as it was, on a knob
# and on the paper alike, and open no window. Afterwards the page still
# follows the plug-in (WET moved from the processor's side reaches it).
#
# fernwell_editor_window --show-defaults says when the page is at rest and
# where its knobs are; this script clicks, photographs and compares.
#
# Usage: page_clicks_test.sh <fernwell_editor_window> <artefact folder>

set -u
program=$(realpath "$1")
artefacts="$2"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools xwininfo compare

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/editor-window.log"
start_in_own_session "$log" "$program" --show-defaults "$artefacts"
app_pgid=$started_pgid

# The windows on screen: the root's mapped children. A menu or a new browser
# window is one more of them.
mapped_windows()
{
    local id
    for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
        xwininfo -id "$id" 2> /dev/null | grep "Map State: IsViewable" > /dev/null && echo "$id"
    done | sort
}

if ! wait_for_file "$artefacts/defaults.txt" 90; then
    fail "the program never reported the page at rest"
    cat "$log"
    exit 1
fi

# ready, window_id, device_pixel_ratio
. "$artefacts/defaults.txt"
[ "$ready" = 1 ] || fail "the page did not come to rest at the defaults in time"

# Where to click, in the window's pixels: the middle of the WET knob, and the
# paper between the title and the knobs.
read -r knob_x knob_y paper_x paper_y < <(python3 - "$artefacts/webkit-defaults.json" "$device_pixel_ratio" << 'PY'
import json, sys
page = json.load(open(sys.argv[1]))["page"]
scale = float(sys.argv[2])
wet = next(k["rect"] for k in page["knobs"] if k["id"] == "WET")
meter = page["meter"]
print(round((wet["x"] + wet["w"] / 2) * scale), round((wet["y"] + wet["h"] / 2) * scale),
      round((meter["x"] + meter["w"] + 12) * scale), round((meter["y"] - 6) * scale))
PY
)

windows_before=$(mapped_windows)

for spot in "knob $knob_x $knob_y" "paper $paper_x $paper_y"; do
    read -r name x y <<< "$spot"

    # The pointer rests where it clicks before the picture, so that a hover
    # style is in both pictures.
    xdotool mousemove --window "$window_id" "$x" "$y"
    sleep 1
    import -window "$window_id" "$artefacts/before-$name.png"

    for button in 3 2 8 9; do
        xdotool mousemove --window "$window_id" "$x" "$y" click "$button"
        sleep 1

        windows_now=$(mapped_windows)
        if [ "$windows_now" != "$windows_before" ]; then
            fail "button $button on the $name opened a window: $(comm -13 <(echo "$windows_before") <(echo "$windows_now") | tr '\n' ' ')"
            # Close it, so that the next click meets the page again.
            xdotool key Escape
            sleep 0.5
        else
            pass "button $button on the $name opened no window"
        fi
    done

    import -window "$window_id" "$artefacts/after-$name.png"
    differing=$(compare -metric AE "$artefacts/before-$name.png" "$artefacts/after-$name.png" /dev/null 2>&1)

    if [ "$differing" = 0 ]; then
        pass "the page after buttons 3, 2, 8 and 9 on the $name is the page before them"
    else
        fail "the page changed after buttons 3, 2, 8 and 9 on the $name: $differing pixels differ (before-$name.png, after-$name.png)"
    fi
done

# Still the plug-in's page: it follows WET moved by the processor.
touch "$artefacts/defaults-taken"

if wait_for_file "$artefacts/moved.txt" 60; then
    . "$artefacts/moved.txt"
    if [ "$ready" = 1 ]; then
        pass "the page still follows the processor"
    else
        fail "the page no longer follows WET moved by the processor"
    fi
else
    fail "the program never reported the page after WET moved"
fi

end_group "$app_pgid"
check_nothing_left "$app_pgid" "$program"

[ "$failures" -eq 0 ] || { echo "--- program log"; cat "$log"; }
exit $((failures > 0))
