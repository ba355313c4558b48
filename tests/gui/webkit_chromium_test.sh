#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The page in the real editor (WebKitGTK, through juce::WebBrowserComponent)
# against the same page in Chromium (the browser tests' native stand-in).
#
# fernwell_editor_window shows the editor of a processor at its defaults and
# says when the page is at rest; this script photographs it, lets the program
# move WET from the processor's side and photographs it again. Then
# chromium-reference.js photographs Chromium in the same two states
# at the same size and device scale, and the program compares the pictures
# inside the knobs and the meter, where the page shows values:
#   - at defaults, and with WET moved, the two engines agree;
#   - WebKit at defaults against Chromium with WET moved differs at WET and
#     nowhere else (the comparison sees a knob at another value);
#   - in WebKit, WET's vine grew along its ring to the new value.
# All four pictures stay in the artefact folder.
#
# Usage: webkit_chromium_test.sh <fernwell_editor_window> <tests/support/browser folder> <JUCE tree> <artefact folder>

set -u
program=$(realpath "$1")
browser_support=$(realpath "$2")
juce_dir="$3"
artefacts="$4"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools node /usr/bin/chromium

if [ ! -d "$browser_support/node_modules/playwright-core" ]; then
    echo "playwright-core is not installed in $browser_support: run tests/page/run.sh once (npm ci)"
    exit 1
fi

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/editor-window.log"
start_in_own_session "$log" "$program" --show-defaults "$artefacts"
app_pgid=$started_pgid

device_pixel_ratio=""

# Each report gives ready, window_id, device_pixel_ratio.
if photograph "$artefacts" defaults.txt 90 webkit-defaults "the processor's defaults"; then
    touch "$artefacts/defaults-taken"
    photograph "$artefacts" moved.txt 60 webkit-wet-moved "WET moved by the processor"
fi

end_group "$app_pgid"
check_nothing_left "$app_pgid" "$program"

if grep -n "Resource not found" "$log"; then
    fail "the page asked for something that is not embedded"
fi

if [ -n "$device_pixel_ratio" ]; then
    if FERNWELL_JUCE_DIR="$juce_dir" node "$(dirname "$0")/chromium-reference.js" "$artefacts" "$device_pixel_ratio" \
        > "$artefacts/chromium.log" 2>&1; then
        pass "Chromium photographed the page at defaults and with WET moved (scale $device_pixel_ratio)"
    else
        fail "Chromium could not photograph the page"
        cat "$artefacts/chromium.log"
    fi
fi

if [ -f "$artefacts/chromium-wet-moved.png" ] && [ -f "$artefacts/webkit-wet-moved.png" ]; then
    "$program" --compare "$artefacts" webkit-defaults chromium-defaults || failures=$((failures + 1))
    "$program" --compare "$artefacts" webkit-wet-moved chromium-wet-moved || failures=$((failures + 1))

    # The comparison must be able to fail: a knob at another value is seen,
    # and only there.
    "$program" --compare "$artefacts" webkit-defaults chromium-wet-moved WET || failures=$((failures + 1))

    "$program" --check-vine-moved "$artefacts" || failures=$((failures + 1))
fi

echo "pictures: $artefacts/webkit-defaults.png $artefacts/chromium-defaults.png" \
     "$artefacts/webkit-wet-moved.png $artefacts/chromium-wet-moved.png"
[ "$failures" -eq 0 ] || { echo "--- program log"; cat "$log"; }
exit $((failures > 0))
