#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Qtractor's plug-in scanner, the helper Qtractor runs on every plug-in it
# finds, lists the built CLAP: its name, two audio inputs and outputs, no
# MIDI, eight parameters, an editor. The scanner needs no display; it reads
# one "TYPE:path" line on its input and prints one line per plug-in.
#
# Usage: clap_qtractor_scan.sh Fernwell.clap

set -uo pipefail
clap="$1"
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan

if [ ! -x "$scanner" ]; then
    echo "FAIL $scanner not found (Debian: qtractor; scripts/setup.sh --tests installs it)"
    exit 1
fi

if [ ! -f "$clap" ]; then
    echo "FAIL $clap does not exist (build it first)"
    exit 1
fi

clap=$(readlink -f "$clap")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# The plug-in writes its factory presets into the user's data folder.
output=$(echo "CLAP:$clap" | HOME="$home" XDG_DATA_HOME="$home/.local/share" timeout 60 "$scanner")
status=$?
line=$(printf '%s\n' "$output" | grep '^CLAP|')

echo "$line"

if [ "$status" -ne 0 ]; then
    echo "FAIL the scanner exited with status $status"
    exit 1
fi

# name|audio ins:outs|MIDI ins:outs|parameters in:out|flags|path|index|unique ID
IFS='|' read -r kind name audio midi params flags path index _ <<< "$line"
failures=0

check () {
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: '$2', expected '$3'"
        failures=1
    fi
}

check kind "$kind" CLAP
check name "$name" Fernwell
check "audio ports" "$audio" 2:2
check "MIDI ports" "$midi" 0:0
check parameters "$params" 8:0
check path "$path" "$clap"
check index "$index" 0

case ",$flags," in
    *,GUI,*) ;;
    *) echo "FAIL flags '$flags' do not name an editor (GUI)"; failures=1 ;;
esac

[ "$failures" -eq 0 ] && echo "PASS qtractor_plugin_scan lists $clap"
exit "$failures"
