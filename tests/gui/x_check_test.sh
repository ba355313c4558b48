#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# One of fernwell_editor_window's own checks of JUCE's windows under Xvfb
# (--check-idle-window, --check-embedded-client-size): the program does the
# checking and prints each result; its exit code is the number of failed
# checks.
#
# Usage: x_check_test.sh <fernwell_editor_window> <artefact folder> <check option>

set -u
program=$(realpath "$1")
artefacts="$2"
check="$3"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"
start_xvfb "$artefacts" || exit 1

timeout 60 "$program" "$check"
status=$?
[ "$status" -eq 0 ] || fail "fernwell_editor_window $check: status $status"
exit "$status"
