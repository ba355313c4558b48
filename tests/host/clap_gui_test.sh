#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The CLAP's editor in a host window of our own under Xvfb: the page shows
# (the Standalone's screenshot check), a WET event from the host turns the
# WET vine (more pixels of the value rings than before), hide takes it off
# the screen and show brings it back, and destroy frees the editor, the
# instance and the binary, leaving no process of it behind. MODE is
# "timers-and-fds" (a host that drives JUCE's loop) or "none" (a host that
# offers neither timer-support nor posix-fd-support).
#
# Usage: clap_gui_test.sh <fernwell_clap_gui_test> <fernwell_editor_window> <Fernwell.clap> <MODE> <artefact folder>

set -u
program=$(realpath "$1")
checker=$(realpath "$2")
clap=$(realpath "$3")
mode="$4"
artefacts="$5"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"
start_xvfb "$artefacts" || exit 1

: > "$artefacts/commands"
: > "$artefacts/answers"
rm -f "$artefacts/window.txt"
log="$artefacts/host.log"
start_in_own_session "$log" "$program" --show "$mode" "$clap" "$artefacts"
host_pgid=$started_pgid

send() { echo "$1" >> "$artefacts/commands"; }

# Waits up to $2 seconds for the answer $1.
await() {
    for _ in $(seq $(($2 * 10))); do
        grep -qx "$1" "$artefacts/answers" && return 0
        sleep 0.1
    done
    return 1
}

window_id=""
for _ in $(seq 300); do
    [ -s "$artefacts/window.txt" ] && window_id=$(cat "$artefacts/window.txt") && break
    sleep 0.2
done

shot() { import -window "$window_id" "$artefacts/$1.png" 2> /dev/null; }

if [ -z "$window_id" ]; then
    fail "the host opened no window"
else
    shown=0
    for _ in $(seq 60); do
        shot shown
        if "$checker" --check-standalone "$artefacts/shown.png" > "$artefacts/check-shown.log"; then
            shown=1
            break
        fi
        sleep 1
    done
    cat "$artefacts/check-shown.log"
    [ "$shown" = 1 ] && pass "the page shows in the host's window" || fail "the page never showed in the host's window"

    before=$("$program" --vine-pixels "$artefacts/shown.png")
    send "wet 100"
    await "wet 100" 10 || fail "the host did not send the WET event"
    grown=0
    for _ in $(seq 30); do
        sleep 1
        shot wet-moved
        after=$("$program" --vine-pixels "$artefacts/wet-moved.png")
        [ "${after:-0}" -ge $((before + 100)) ] && grown=1 && break
    done
    [ "$grown" = 1 ] && pass "WET from the host turned its vine ($before ring pixels, then $after)" \
                     || fail "WET from the host did not turn its vine ($before ring pixels, then ${after:-none})"

    send hide
    await hide 10
    sleep 2
    shot hidden
    "$checker" --check-standalone "$artefacts/hidden.png" > "$artefacts/check-hidden.log" \
        && fail "the page still shows after hide" || pass "hide takes the page off the screen"

    send show
    await show 10
    back=0
    for _ in $(seq 20); do
        sleep 1
        shot shown-again
        "$checker" --check-standalone "$artefacts/shown-again.png" > /dev/null && back=1 && break
    done
    [ "$back" = 1 ] && pass "show brings the page back" || fail "the page did not come back after show"

    send destroy
    await destroyed 30 || fail "destroy did not finish in 30 s"
    sleep 2
    send quit
fi

# The host exits by itself, with status 0, and the web view's processes went
# with the editor.
for _ in $(seq 300); do
    state=$(ps -o stat= -p "$host_pgid" 2> /dev/null)
    [ -z "$state" ] || [[ "$state" == Z* ]] && break
    sleep 0.1
done
if [ -n "$state" ] && [[ "$state" != Z* ]]; then
    fail "the host was still running 30 s after quit"
else
    wait "$host_pgid"
    status=$?
    [ "$status" -eq 0 ] && pass "the host exited with status 0" || fail "the host exited with status $status"
fi

end_group "$host_pgid"
check_nothing_left "$host_pgid" "$program"
cat "$log" | grep -E "^(PASS|FAIL)"
grep -q "^FAIL" "$log" && fail "the host's own checks failed"

[ "$failures" -eq 0 ] || { echo "--- host log"; cat "$log"; }
exit $((failures > 0))
