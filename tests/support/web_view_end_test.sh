#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The web view's helper process ends with the process that started it, and
# the host survives the helper's end.
#
#   web_view_end_test.sh kill-host standalone <Standalone> <fernwell_editor_window> <artefact folder>
#   web_view_end_test.sh kill-host plugin <fernwell-plugin-host> <bundle> <artefact folder>
#       With the page showing (two editors and another child of the host's
#       own for a plug-in), the host is killed with SIGKILL, as a crash ends
#       it. Then within 2 s no process of the web views is left, together
#       they used under 0.1 s of CPU after the kill, none held a pipe or
#       socket of the host's (the host's other child none of theirs), none
#       ran a GL rasteriser thread for a page painted in software, and the
#       private temporary folder holds no helper program.
#   web_view_end_test.sh kill-child standalone <Standalone> <fernwell_editor_window> <artefact folder>
#       The Standalone's helper is killed: the window goes blank, the
#       Standalone logs it and lives, and its close button still ends it
#       with status 0.
#   web_view_end_test.sh no-start standalone <Standalone> <fernwell_editor_window> <artefact folder>
#       The Standalone, started by bare name from PATH in a private mount
#       namespace with nothing mounted on /proc (needs root), cannot start
#       its helper: it logs that, its window stays blank, nothing spins, and
#       its close button ends it with status 0.
#   web_view_end_test.sh kill-child plugin <fernwell-plugin-host> <bundle> <artefact folder>
#       The host tool kills its editor's helper itself and checks the rest
#       (blank view, nothing spinning, the editor closing and reopening);
#       here its log must say that the helper ended.
#   web_view_end_test.sh noexec-tmp plugin <fernwell-plugin-host> <bundle> <artefact folder>
#       With the temporary folder mounted noexec (in a private mount
#       namespace: needs root), the host tool's editors still show the page,
#       for the helper program needs no file there.

set -u
mode="$1"
kind="$2"
program=$(realpath "$3")
if [ "$kind" = standalone ]; then checker=$(realpath "$4"); else bundle=$(realpath "$4"); fi
artefacts="$5"

. "$(dirname "$0")/gui_common.sh"
require_tools

enter_private_home "$artefacts"
start_xvfb "$artefacts" || exit 1
log="$artefacts/host.log"
clock_ticks=$(getconf CLK_TCK)
launcher=()

# Every descendant of a process, one id a line.
descendants()
{
    local children
    children=$(ps -eo pid=,ppid= | awk -v p="$1" '$2 == p { print $1 }')
    for child in $children; do
        echo "$child"
        descendants "$child"
    done
}

# user + system CPU ticks of a process and its start time, "" once it is
# gone or a zombie.
cpu_and_start()
{
    local stat
    stat=$(cat "/proc/$1/stat" 2> /dev/null) || return 0
    # Fields after the command name's closing parenthesis: 0 state, 11 utime,
    # 12 stime, 19 starttime.
    local fields
    read -ra fields <<< "${stat##*) }"
    [ "${fields[0]}" = Z ] && return 0
    echo "$((fields[11] + fields[12])) ${fields[19]}"
}

# The pipes and sockets a process holds, as "fd target" lines, standard
# streams aside. Only these say for certain that two processes share one
# open descriptor: two opens of one file are two descriptors.
channels_of()
{
    for fd in /proc/"$1"/fd/*; do
        local number=${fd##*/} target
        [ "$number" -le 2 ] && continue
        target=$(readlink "$fd" 2> /dev/null) || continue
        case "$target" in pipe:*|socket:*) echo "$number $target" ;; esac
    done
}

# The descriptor numbers a helper was given for its channel to the host
# (the two arguments after --juce-gtkwebkitfork-child), if it is one.
own_channel_fds()
{
    tr '\0' '\n' < "/proc/$1/cmdline" 2> /dev/null | awk 'found && n < 2 { print; n++ } $0 == "--juce-gtkwebkitfork-child" { found = 1 }'
}

standalone_window()
{
    for _ in $(seq 120); do
        window_id=$(xdotool search --onlyvisible --name '^Fernwell$' 2> /dev/null | sed -n 1p)
        [ -n "$window_id" ] && return 0
        sleep 0.5
    done
    return 1
}

# await_standalone_page <yes|no> <seconds>: the page shows (yes) or the
# window is blank (no) within about that time.
await_standalone_page()
{
    local shot="$artefacts/standalone-window.png"
    for _ in $(seq "$2"); do
        timeout 5 import -window "$window_id" "$shot" 2> /dev/null
        if [ "$1" = yes ]; then
            "$checker" --check-standalone "$shot" > "$artefacts/check.log" && return 0
        else
            # Below the title bar and the Standalone's banner: the editor.
            [ "$(convert "$shot" -crop 400x250+50+120 +repage -format %k info: 2> /dev/null)" -le 16 ] 2> /dev/null && return 0
        fi
        sleep 1
    done
    return 1
}

start_host()
{
    if [ "$kind" = standalone ]; then
        start_in_own_session "$log" "$program"
        host_pid=$started_pgid
        standalone_window || { fail "the Standalone opened no window"; return 1; }
        await_standalone_page yes 60 || { fail "the Standalone's window never showed the page"; return 1; }
        other_child=0
    else
        start_in_own_session "$log" "${launcher[@]}" "$program" web-views --editors 2 --spawn-child --seconds 120 "$bundle"
        host_pid=$started_pgid
        for _ in $(seq 1200); do
            grep -q '^web-views: ready' "$log" && break
            kill -0 "$host_pid" 2> /dev/null || break
            sleep 0.1
        done
        grep -q '^web-views: ready' "$log" || { fail "the host tool did not open both editors with their pages"; return 1; }
        other_child=$(sed -n 's/^web-views: ready, host [0-9]*, other child \([0-9]*\)$/\1/p' "$log")
    fi
    pass "the page shows"
}

kill_host()
{
    local web_views=() before=() host_channels pid
    for pid in $(descendants "$host_pid"); do
        [ "$pid" = "$other_child" ] || web_views+=("$pid")
    done
    [ ${#web_views[@]} -gt 0 ] || { fail "the host has no web view processes"; return; }
    echo "web view processes: ${web_views[*]}"

    # Descriptors, before the kill.
    host_channels=$(channels_of "$host_pid" | awk '{ print $2 }' | sort -u)
    local view_channels="" leaked=""
    for pid in "${web_views[@]}"; do
        local own
        own=$(own_channel_fds "$pid")
        while read -r number target; do
            [ -n "$number" ] || continue
            view_channels+="$target"$'\n'
            grep -qx "$number" <<< "$own" && continue
            grep -qxF "$target" <<< "$host_channels" && leaked+="  process $pid ($(tr '\0' ' ' < "/proc/$pid/cmdline" | cut -c1-80)) fd $number: $target"$'\n'
        done <<< "$(channels_of "$pid")"
    done
    [ -z "$leaked" ] && pass "no web view process holds a pipe or socket of the host's but its own channel" \
                     || { fail "web view processes hold the host's descriptors:"; echo -n "$leaked"; }

    if [ "$other_child" != 0 ]; then
        local held=""
        while read -r number target; do
            [ -n "$number" ] && grep -qxF "$target" <<< "$view_channels" && held+="  fd $number: $target"$'\n'
        done <<< "$(channels_of "$other_child")"
        [ -z "$held" ] && pass "the host's other child holds no descriptor of the web views" \
                       || { fail "the host's other child holds the web views' descriptors:"; echo -n "$held"; }
    fi

    # The page is painted in software: nothing of the web view should start
    # a GL rasteriser (Mesa's llvmpipe, a thread per core) for it.
    local rasterisers=""
    for pid in "${web_views[@]}"; do
        grep -lx 'llvmpipe-[0-9]*' /proc/"$pid"/task/*/comm > /dev/null 2>&1 \
            && rasterisers+="  process $pid ($(tr '\0' ' ' < "/proc/$pid/cmdline" | cut -c1-80))"$'\n'
    done
    [ -z "$rasterisers" ] && pass "no web view process runs a GL rasteriser thread" \
                          || { fail "web view processes run llvmpipe threads:"; echo -n "$rasterisers"; }

    for pid in "${web_views[@]}"; do before+=("$(cpu_and_start "$pid")"); done

    kill -KILL "$host_pid"
    wait "$host_pid" 2> /dev/null

    # Watched for 2 s: the last figure seen of each is what it used.
    local last=("${before[@]}") alive=()
    for _ in $(seq 40); do
        alive=()
        for i in "${!web_views[@]}"; do
            local now
            now=$(cpu_and_start "${web_views[$i]}")
            # Another process may have the id by now: only the same start counts.
            if [ -n "$now" ] && [ "${now#* }" = "${before[$i]#* }" ]; then
                last[$i]=$now
                alive+=("${web_views[$i]}")
            fi
        done
        [ ${#alive[@]} -eq 0 ] && break
        sleep 0.05
    done

    if [ ${#alive[@]} -eq 0 ]; then
        pass "no web view process is left 2 s after the host was killed"
    else
        fail "web view processes still run 2 s after the host was killed:"
        for pid in "${alive[@]}"; do ps -o pid=,stat=,args= -p "$pid" | cut -c1-160; done
    fi

    local used=0
    for i in "${!web_views[@]}"; do
        used=$((used + ${last[$i]%% *} - ${before[$i]%% *}))
    done
    local limit=$((clock_ticks / 10))
    [ "$used" -lt "$limit" ] && pass "the web views used $used clock ticks of CPU after the kill (under $limit, 0.1 s)" \
                             || fail "the web views used $used clock ticks of CPU after the kill (0.1 s is $limit)"

    local files
    files=$(find "$TMPDIR" -name 'temp_*_juce_linux_subprocess' 2> /dev/null)
    [ -z "$files" ] && pass "no helper program is left in the temporary folder" \
                    || { fail "helper programs are left in the temporary folder:"; echo "$files"; }
}

# blank_alive_and_closes <what happened>: the Standalone's window is
# blank, the Standalone lives without spinning, and its close button ends it
# with status 0.
blank_alive_and_closes()
{
    await_standalone_page no 15 && pass "the window is blank $1" \
                                || fail "the window is not blank $1"

    local before after
    before=$(cpu_and_start "$host_pid")
    sleep 2
    after=$(cpu_and_start "$host_pid")
    if [ -z "$after" ]; then
        wait "$host_pid"
        fail "the Standalone ended $1 (status $?)"
        return
    fi
    pass "the Standalone lives on $1"

    # A thread looping on a dead channel uses the whole 2 s.
    local used=$((${after%% *} - ${before%% *}))
    [ "$used" -lt "$clock_ticks" ] && pass "nothing spins: $used clock ticks of CPU in 2 s" \
                                   || fail "the Standalone spins: $used clock ticks of CPU in 2 s"

    if ! close_by_close_button "$window_id" "$host_pid"; then
        fail "the Standalone was still running 30 s after its close button was clicked"
    else
        [ "$exit_status" -eq 0 ] && pass "the Standalone exited with status 0 by its close button" \
                                 || fail "the Standalone ended with status $exit_status by its close button"
    fi
}

kill_standalone_child()
{
    local helper
    helper=$(ps -eo pid=,ppid=,args= | awk -v p="$host_pid" '$2 == p && / --juce-gtkwebkitfork-child / { print $1 }' | sed -n 1p)
    [ -n "$helper" ] || { fail "the Standalone has no web view helper"; return; }
    kill -KILL "$helper"
    blank_alive_and_closes "once its helper was killed"
}

# By bare name, so that the helper cannot start from the name either; the
# running program's own file is out of reach with /proc hidden.
start_standalone_without_proc()
{
    mkdir -p "$scratch/bin"
    cp "$program" "$scratch/bin/fernwell"
    # shellcheck disable=SC2016 # expanded by the inner shell
    start_in_own_session "$log" unshare --mount --propagation private \
        bash -c 'mount -t tmpfs fernwell-no-proc /proc && PATH="$0:$PATH" exec fernwell' "$scratch/bin"
    host_pid=$started_pgid
    standalone_window || { fail "the Standalone opened no window"; return 1; }
}

if [ "$mode" = kill-host ]; then
    start_host && kill_host
elif [ "$mode" = no-start ]; then
    [ "$(id -u)" -eq 0 ] || { echo "$0: needs root for a private mount namespace" >&2; exit 2; }
    start_standalone_without_proc && blank_alive_and_closes "when its helper cannot start"
elif [ "$mode" = noexec-tmp ]; then
    [ "$(id -u)" -eq 0 ] || { echo "$0: needs root for a private mount namespace" >&2; exit 2; }
    # shellcheck disable=SC2016 # expanded by the inner shell
    launcher=(unshare --mount --propagation private bash -c 'mount -t tmpfs -o noexec fernwell-noexec-tmp "$TMPDIR" && exec "$@"' noexec-tmp)
    start_host
elif [ "$kind" = standalone ]; then
    start_host && kill_standalone_child
else
    setsid "$program" web-views --kill-child "$bundle" > "$log" 2>&1 &
    host_pid=$!
    started_groups+=("$host_pid")
    # Closing the editor of a killed helper used to wait for ever.
    for _ in $(seq 1200); do
        kill -0 "$host_pid" 2> /dev/null || break
        sleep 0.1
    done
    if kill -0 "$host_pid" 2> /dev/null; then
        fail "the host tool was still running after 120 s"
    else
        wait "$host_pid"
        status=$?
        grep '^\[web-views\]' "$log"
        [ "$status" -eq 0 ] && pass "the host tool's checks passed" || fail "the host tool exited with status $status"
    fi
fi

case "$mode" in
    kill-child) expected_line="Web view: its helper process ended" ;;
    no-start) expected_line="Web view: could not start its helper process" ;;
    *) expected_line="" ;;
esac
if [ -n "$expected_line" ]; then
    grep -q "^$expected_line" "$log" && pass "the host logged \"$expected_line\"" \
                                     || fail "the host did not log \"$expected_line\""
fi

[ "$failures" -eq 0 ] || { echo "--- host log"; grep -v '^\[PresetManager\]' "$log" | tail -40; }
exit $((failures > 0))
