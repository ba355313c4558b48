# SPDX-License-Identifier: AGPL-3.0-or-later
# Shared by the GUI tests (sourced): a private X server, GUI processes in
# sessions of their own, and proof that nothing of them is left behind.
#
# WebKitGTK runs in a forked copy of the program (--juce-gtkwebkitfork-child)
# with helper processes of its own. Killing only the program orphans them, so
# every GUI process starts with setsid and is ended as a whole group.

. "$(dirname "${BASH_SOURCE[0]}")/private_home.sh"

failures=0
started_groups=()

fail()
{
    echo "FAIL $*"
    failures=$((failures + 1))
}

pass()
{
    echo "PASS $*"
}

# Alive members of a process group or session, zombies aside.
group_members()
{
    ps -eo pid=,pgid=,sid=,stat=,args= | awk -v g="$1" '$4 !~ /^Z/ && ($2 == g || $3 == g)'
}

# start_in_own_session <log> <command...>: sets started_pgid.
start_in_own_session()
{
    local log="$1"
    shift
    # A background job of a script is no group leader, so setsid makes the
    # new session in place: $! is its leader and the group's id.
    setsid "$@" > "$log" 2>&1 &
    started_pgid=$!
    started_groups+=("$started_pgid")
}

end_group()
{
    local pgid="$1"

    kill -TERM -- "-$pgid" 2> /dev/null

    for _ in $(seq 50); do
        [ -z "$(group_members "$pgid")" ] && break
        sleep 0.1
    done

    kill -KILL -- "-$pgid" 2> /dev/null

    for _ in $(seq 50); do
        [ -z "$(group_members "$pgid")" ] && break
        sleep 0.1
    done

    wait "$pgid" 2> /dev/null
    return 0
}

# check_nothing_left <pgid> <program's absolute path>: no member of the group
# or the session, and no WebKit child of the program anywhere (the child runs
# the program's own file with --juce-gtkwebkitfork-child).
check_nothing_left()
{
    local left
    left=$( (group_members "$1"; ps -eo pid=,pgid=,sid=,stat=,args= | awk -v program="$2" \
        '$4 !~ /^Z/ && $5 == program && $6 == "--juce-gtkwebkitfork-child"') | sort -u)

    if [ -n "$left" ]; then
        fail "processes of $2 are left behind:"
        echo "$left"
    else
        pass "no process of $(basename "$2") is left, WebKit's included"
    fi
}

# start_xvfb <artefact folder>: a private X server; sets DISPLAY.
start_xvfb()
{
    local display_file="$1/xvfb.display"
    rm -f "$display_file"
    start_in_own_session "$1/xvfb.log" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_file"
    xvfb_pgid=$started_pgid

    # Xvfb writes its display number once it accepts connections; a busy
    # machine can take several seconds to get there.
    for _ in $(seq 300); do
        [ -s "$display_file" ] && break
        kill -0 "$xvfb_pgid" 2>/dev/null || break
        sleep 0.1
    done

    if [ ! -s "$display_file" ]; then
        echo "Xvfb did not start:"
        cat "$1/xvfb.log"
        return 1
    fi

    export DISPLAY=":$(head -n 1 "$display_file")"
}

# close_by_close_button <window id> <pid>: clicks the close button JUCE draws
# rightmost in its own title bar (no window manager is needed for it) and
# waits up to 30 s for the process, a child of this shell, to exit. Exited
# means gone or a zombie: kill -0 would still reach a zombie. Returns 1 if it
# still runs; otherwise 0, with its exit status in exit_status.
close_by_close_button()
{
    local state=""
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --window "$1" $((WIDTH - 12)) 12 click 1

    for _ in $(seq 300); do
        state=$(ps -o stat= -p "$2" 2> /dev/null)
        [ -z "$state" ] || [[ "$state" == Z* ]] && break
        sleep 0.1
    done

    [ -n "$state" ] && [[ "$state" != Z* ]] && return 1
    wait "$2"
    exit_status=$?
    return 0
}

# photograph <folder> <report file> <seconds> <picture name> <what>: waits for
# the test program's report in the folder and reads it (ready, window_id and
# whatever else it says); when the page came to rest, takes the window's
# picture as <picture name>.png there. Returns 1, having said why, otherwise.
photograph()
{
    if ! wait_for_file "$1/$2" "$3"; then
        fail "the program never reported $5"
        return 1
    fi

    . "$1/$2"

    if [ "$ready" != 1 ]; then
        fail "the page did not come to rest with $5 in time"
        return 1
    fi

    import -window "$window_id" "$1/$4.png"
}

# wait_for_file <file> <seconds>
wait_for_file()
{
    for _ in $(seq $(($2 * 10))); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done

    return 1
}

# A fresh, empty artefacts folder ($1) and a private home for everything the
# test starts: presets, settings, WebKit's caches and temporary files never
# reach the real one. Whatever was started, and the scratch folder ($scratch),
# go when the script exits.
enter_private_home()
{
    rm -rf "$1"
    mkdir -p "$1"
    scratch=$(mktemp -d)
    trap 'end_everything_started; rm -rf "$scratch"' EXIT

    use_private_home "$scratch/home"
    export TMPDIR="$scratch/tmp"
    mkdir -p "$TMPDIR"
}

end_everything_started()
{
    for pgid in "${started_groups[@]}"; do
        end_group "$pgid"
    done
}

require_tools()
{
    local missing=()

    for tool in Xvfb xdotool import "$@"; do
        command -v "$tool" > /dev/null || missing+=("$tool")
    done

    if [ ${#missing[@]} -gt 0 ]; then
        echo "missing: ${missing[*]} (apt-get install -y xvfb xauth xdotool imagemagick)"
        exit 1
    fi
}
