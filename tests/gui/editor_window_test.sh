#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The shipped editor in a real window under Xvfb. fernwell_editor_window loads
# a factory preset into a real processor, pushes a loud block through it and
# shows its editor; it says when the page has settled and where its parts
# are. This script photographs the window, opens the page's preset list with
# a real click, photographs it again, and has the program check the pictures
# for what only a page connected to the plug-in shows: the value rings of
# the knobs (relays), the needle pinned right in dark red (outputLevel
# event), the list of presets with the current one marked (native functions).
#
# Usage: editor_window_test.sh <fernwell_editor_window> <artefact folder>

set -u
program=$(realpath "$1")
artefacts="$2"
preset="Ambient - Cloud Nine" # first in the list, so its mark shows without scrolling

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/editor-window.log"
start_in_own_session "$log" "$program" --show "$artefacts" "$preset"
app_pgid=$started_pgid

if ! wait_for_file "$artefacts/window.txt" 90; then
    fail "the program never reported its window"
    cat "$log"
    exit 1
fi

# ready, window_id, click_x, click_y
. "$artefacts/window.txt"
[ "$ready" = 1 ] || fail "the page did not settle on the preset, its list, the knobs and the meter in time"
import -window "$window_id" "$artefacts/editor-window.png"

# A real click into the web view opens the preset list.
xdotool mousemove --window "$window_id" "$click_x" "$click_y" click 1

if wait_for_file "$artefacts/list.txt" 45; then
    . "$artefacts/list.txt"
    [ "$ready" = 1 ] || fail "the preset list did not open in time"
    import -window "$window_id" "$artefacts/editor-window-list.png"
else
    fail "the program never reported the preset list"
fi

end_group "$app_pgid"
check_nothing_left "$app_pgid" "$program"

"$program" --check-editor "$artefacts" || failures=$((failures + 1))

if grep -n "Resource not found" "$log"; then
    fail "the page asked for something that is not embedded"
else
    pass "the log has no \"Resource not found\" line"
fi

echo "screenshots: $artefacts/editor-window.png $artefacts/editor-window-list.png"
[ "$failures" -eq 0 ] || { echo "--- program log"; cat "$log"; echo "--- page"; cat "$artefacts/page.json"; echo; }
exit $((failures > 0))
