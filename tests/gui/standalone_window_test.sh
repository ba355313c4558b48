#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The real Standalone under Xvfb shows the page: its window fills with the
# textured, framed panel within a minute, with no "Resource not found" in its
# log and nothing of it left once it has been ended.
#
# Usage: standalone_window_test.sh <Standalone> <fernwell_editor_window> <artefact folder>

set -u
standalone=$(realpath "$1")
checker=$(realpath "$2")
artefacts="$3"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/standalone.log"
start_in_own_session "$log" "$standalone"
app_pgid=$started_pgid

window_id=""
for _ in $(seq 120); do
    window_id=$(xdotool search --onlyvisible --name '^Fernwell$' 2> /dev/null | head -n 1)
    [ -n "$window_id" ] && break
    sleep 0.5
done

shot="$artefacts/standalone-window.png"

if [ -z "$window_id" ]; then
    fail "the Standalone opened no window"
else
    # The page loads in WebKit's own time: look until it shows, for a minute.
    shown=0
    for _ in $(seq 60); do
        import -window "$window_id" "$shot" 2> /dev/null
        if "$checker" --check-standalone "$shot" > "$artefacts/check.log"; then
            shown=1
            break
        fi
        sleep 1
    done

    cat "$artefacts/check.log"
    [ "$shown" = 1 ] || fail "the Standalone's window never showed the page"
fi

end_group "$app_pgid"
check_nothing_left "$app_pgid" "$standalone"

if grep -n "Resource not found" "$log"; then
    fail "the page asked for something that is not embedded"
else
    pass "the log has no \"Resource not found\" line"
fi

echo "screenshot: $shot"
[ "$failures" -eq 0 ] || { echo "--- Standalone log"; cat "$log"; }
exit $((failures > 0))
