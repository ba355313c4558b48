#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The real Standalone under Xvfb shows the page: its window fills with the
# textured, framed panel within a minute, with no "Resource not found" in its
# log. Then it is closed as a user closes it, with the close button of its
# title bar, and must exit by itself with status 0, leaving nothing behind.
# The gui stage runs it on the built Standalone, the package stage on the
# installed one in a clean root.
#
# Usage: standalone_window_test.sh <Standalone> <fernwell_editor_window> <artefact folder> [how]
#   how: started by its absolute path (the default), or as a user may start
#   it: "path" by bare name from a folder on PATH (a copy, as the installer
#   makes), "relative" by a path relative to the working directory,
#   "symlink" through a symbolic link in another folder.

set -u
standalone=$(realpath "$1")
checker=$(realpath "$2")
artefacts="$3"
how="${4:-absolute}"

. "$(dirname "$0")/gui_common.sh"
require_tools

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/standalone.log"

case "$how" in
    absolute)
        start_in_own_session "$log" "$standalone" ;;
    path)
        mkdir -p "$scratch/bin"
        cp "$standalone" "$scratch/bin/fernwell"
        standalone="$scratch/bin/fernwell"
        start_in_own_session "$log" env PATH="$scratch/bin:$PATH" fernwell ;;
    relative)
        cd "$(dirname "$standalone")/.."
        start_in_own_session "$log" "$(basename "$(dirname "$standalone")")/$(basename "$standalone")"
        cd - > /dev/null ;;
    symlink)
        mkdir -p "$scratch/links"
        ln -s "$standalone" "$scratch/links/fernwell"
        start_in_own_session "$log" "$scratch/links/fernwell" ;;
    *)
        echo "unknown way to start the Standalone: $how"
        exit 2 ;;
esac
echo "started: $how"
app_pgid=$started_pgid

window_id=""
for _ in $(seq 120); do
    window_id=$(xdotool search --onlyvisible --name '^Fernwell$' 2> /dev/null | sed -n 1p)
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

# Closed by the close button of the title bar JUCE draws; the app saves its
# state and quits.
if [ -n "$window_id" ]; then
    if ! close_by_close_button "$window_id" "$app_pgid"; then
        fail "the Standalone was still running 30 s after its close button was clicked"
    else
        status=$exit_status
        if [ "$status" -eq 0 ]; then
            pass "the Standalone exited with status 0 when its window was closed"
        elif [ "$status" -gt 128 ]; then
            fail "the Standalone ended with signal $((status - 128)) ($(kill -l $((status - 128)))) when its window was closed"
        else
            fail "the Standalone exited with status $status when its window was closed"
        fi

        # Its WebKit helpers go with it, before anything is killed.
        for _ in $(seq 50); do
            [ -z "$(group_members "$app_pgid")" ] && break
            sleep 0.1
        done
        left=$(group_members "$app_pgid")
        [ -z "$left" ] && pass "nothing of the Standalone outlived it" \
                       || { fail "processes of the Standalone outlived it:"; echo "$left"; }
    fi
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
