#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The keyboard stays the host's: the host tool's window takes the keyboard
# as a DAW's does and records every key that reaches it; a key pressed after
# a click on a knob and after a click on the paper of the plug-in's page
# reaches it as one pressed before any click does.
#
# Usage: host_keys_test.sh <fernwell-plugin-host> <plug-in bundle> <artefact folder>

set -u
host=$(realpath "$1")
bundle=$(realpath "$2")
artefacts="$3"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/host.log"
start_in_own_session "$log" "$host" window "$bundle" "$artefacts"
host_pgid=$started_pgid

if ! wait_for_file "$artefacts/window.txt" 120; then
    fail "the host never reported its window"
    cat "$log"
    exit 1
fi

# ready, window_id, editor_x, editor_y, editor_width, editor_height
. "$artefacts/window.txt"
[ "$ready" = 1 ] || fail "the page did not show in the host's window"

keys_received() { grep -c "^key $1\$" "$artefacts/keys.txt"; }

# press <key name> <key code as JUCE gives it> <after what>
press()
{
    xdotool key "$1"
    for _ in $(seq 20); do
        [ "$(keys_received "$2")" -gt 0 ] && break
        sleep 0.1
    done

    if [ "$(keys_received "$2")" -gt 0 ]; then
        pass "\"$1\" pressed $3 reached the host's window"
    else
        fail "\"$1\" pressed $3 did not reach the host's window"
    fi
}

# The page's places, in CSS pixels of its 500 x 350 (scale 1): the middle
# of the WET knob, and paper beside the meter.
click_at()
{
    xdotool mousemove "$((editor_x + $1))" "$((editor_y + $2))" click 1
    sleep 1
}

press a 97 "before any click"
click_at 303 152
press b 98 "after a click on a knob"
click_at 320 216
press c 99 "after a click on the paper"

import -window root -crop "${editor_width}x${editor_height}+${editor_x}+${editor_y}" "$artefacts/editor.png"

touch "$artefacts/done"
for _ in $(seq 100); do
    kill -0 "$host_pgid" 2> /dev/null || break
    sleep 0.1
done
end_group "$host_pgid"

[ "$failures" -eq 0 ] || { echo "--- host log"; cat "$log"; echo "--- keys"; cat "$artefacts/keys.txt"; }
exit $((failures > 0))
