#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every factory preset's name in the real editor's preset display, set in the
# page's face: fernwell_editor_window steps the page through the factory
# presets with its own "next" button and records how each name is set; this
# script photographs the last one and has the program check the record: each
# name shown, on one line, in EB Garamond.
#
# Usage: preset_names_test.sh <fernwell_editor_window> <artefact folder>

set -u
program=$(realpath "$1")
artefacts="$2"

. "$(dirname "$0")/../support/gui_common.sh"
require_tools

enter_private_home "$artefacts"

start_xvfb "$artefacts" || exit 1
log="$artefacts/preset-names.log"
start_in_own_session "$log" "$program" --show-preset-names "$artefacts"
app_pgid=$started_pgid

if wait_for_file "$artefacts/names.txt" 120; then
    # ready, window_id
    . "$artefacts/names.txt"
    [ "$ready" = 1 ] || fail "the page did not show every factory preset in time"
    import -window "$window_id" "$artefacts/last-preset.png"
else
    fail "the program never reported the preset names"
fi

end_group "$app_pgid"
check_nothing_left "$app_pgid" "$program"

"$program" --check-preset-names "$artefacts" || failures=$((failures + 1))

[ "$failures" -eq 0 ] || { echo "--- program log"; cat "$log"; }
exit $((failures > 0))
