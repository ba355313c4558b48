#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# A plain JUCE window under Xvfb, as every editor's window is: idle, it wakes
# the program almost never; asked to repaint or to call a vertical blank
# listener after a rest, it does. The program does the checking; its exit
# code is the number of failed checks.
#
# Usage: idle_window_test.sh <fernwell_editor_window> <artefact folder>

set -u
program=$(realpath "$1")
artefacts="$2"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"
start_xvfb "$artefacts" || exit 1

timeout 60 "$program" --check-idle-window
status=$?
[ "$status" -eq 0 ] || fail "fernwell_editor_window --check-idle-window: status $status"
exit "$status"
