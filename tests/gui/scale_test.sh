#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The page fills the editor at the desktop's scale, drawn at the device's
# resolution, and the mouse lands where it is drawn. The scale comes from the
# desktop as GTK programs take it: XSETTINGS from a settings daemon
# (xsettingsd, as GNOME and KDE announce it) or GDK_SCALE / GDK_DPI_SCALE in
# the environment.
#
# fernwell_editor_window --show-defaults (a JUCE program, whose windows take
# the desktop's scale) reports the page at rest and the editor's size in
# device pixels; this script checks that size, photographs the page at
# defaults and with WET moved by the processor, and has Chromium photograph
# the same page at the same device scale factor (chromium-reference.js).
# The program compares them as webkit_chromium_test.sh does; the same
# comparison must tell a picture drawn at scale 1 and stretched from the real
# one. Then a drag of 40 CSS pixels on WET must turn it by what the page's
# drag rule gives for 40 pixels, whatever the scale.
#
# With --host, a host's scale too: once the program has shown the page at
# the desktop's scale, the desktop's scale changes (to 2, or to 1 where it
# was 2) and fernwell-plugin-host opens the plug-in's editor with the
# expected scale given by setScaleFactor, which must be the whole scale: its
# editor is as large as the program's, and its picture matches Chromium's
# as the program's does (compared on the program's layout of the page, the
# same engine's at the same zoom).
#
# With --standalone, the Standalone too, at the same desktop's scale: its
# web view's window (inside the Standalone's own bars) is the editor's size
# in device pixels, and its picture matches Chromium's in the same way.
#
# Usage: scale_test.sh [--host <fernwell-plugin-host> <plug-in bundle> | --standalone <Standalone>]
#                      <fernwell_editor_window> <tests/support/browser folder> <JUCE tree> <artefact folder>
#                      <expected scale> <XSETTINGS "Name value" lines separated by ",", or -> [VARIABLE=value...]

set -u
host=""
standalone=""
if [ "$1" = --host ]; then
    host=$(realpath "$2")
    bundle=$(realpath "$3")
    shift 3
elif [ "$1" = --standalone ]; then
    standalone=$(realpath "$2")
    shift 2
fi

program=$(realpath "$1")
browser_support=$(realpath "$2")
juce_dir="$3"
artefacts="$4"
expected_scale="$5"
xsettings="$6"
shift 6
environment=("$@")

. "$(dirname "$0")/../support/gui_common.sh"
require_tools node /usr/bin/chromium xsettingsd

if [ ! -d "$browser_support/node_modules/playwright-core" ]; then
    echo "playwright-core is not installed in $browser_support: run tests/page/run.sh once (npm ci)"
    exit 1
fi

enter_private_home "$artefacts"
start_xvfb "$artefacts" || exit 1

if [ "$xsettings" != - ]; then
    tr ',' '\n' <<< "$xsettings" > "$artefacts/xsettingsd.conf"
    start_in_own_session "$artefacts/xsettingsd.log" xsettingsd -c "$artefacts/xsettingsd.conf"
    xsettingsd_pgid=$started_pgid

    # The daemon owns the settings selection once it has read its file.
    for _ in $(seq 50); do
        grep -q "Loaded" "$artefacts/xsettingsd.log" && break
        sleep 0.1
    done
fi

log="$artefacts/editor-window.log"
start_in_own_session "$log" env "${environment[@]}" "$program" --show-defaults "$artefacts"
app_pgid=$started_pgid

describe="desktop: ${xsettings//,/, }${environment[*]:+, }${environment[*]}"

# Each report gives ready, window_id, device_pixel_ratio, editor_width, editor_height.
# 500 x 350 times the scale, a half pixel (350 x 1.75) rounded either way.
expected_width=$(awk -v s="$expected_scale" 'BEGIN { printf "%d", 500 * s + 0.5 }')
expected_height=$(awk -v s="$expected_scale" 'BEGIN { printf "%d", 350 * s + 0.5 }')
lowest_height=$(awk -v s="$expected_scale" 'BEGIN { h = 350 * s; printf "%d", (h == int (h)) ? h : int (h) }')

if photograph "$artefacts" defaults.txt 90 webkit-defaults "the processor's defaults"; then
    echo "SIZE $describe: expected ${expected_width} x ${expected_height}, got ${editor_width} x ${editor_height} (scale $device_pixel_ratio)"

    if awk -v a="$device_pixel_ratio" -v b="$expected_scale" 'BEGIN { exit !(a - b < 1e-6 && b - a < 1e-6) }' \
        && [ "$editor_width" = "$expected_width" ] \
        && { [ "$editor_height" = "$expected_height" ] || [ "$editor_height" = "$lowest_height" ]; }; then
        pass "the editor is ${editor_width} x ${editor_height} device pixels at scale $expected_scale"
    else
        fail "the editor is ${editor_width} x ${editor_height} device pixels at scale $device_pixel_ratio, not ${expected_width} x ${expected_height} at $expected_scale"
    fi

    picture_size=$(identify -format "%w x %h" "$artefacts/webkit-defaults.png")
    [ "$picture_size" = "${editor_width} x ${editor_height}" ] \
        || fail "the window's picture is $picture_size, not the editor's ${editor_width} x ${editor_height}"

    touch "$artefacts/defaults-taken"
    photograph "$artefacts" moved.txt 60 webkit-wet-moved "WET moved by the processor"
fi

# A drag on WET of 40 CSS pixels down, in device pixels, in steps as a hand
# moves; the page turns a knob by its DRAG_SENSITIVITY per CSS pixel.
drag_pixels=40
sensitivity=$(sed -n 's/.*const DRAG_SENSITIVITY = \([0-9.]*\);.*/\1/p' "$(dirname "$0")/../../WebUI/index.html")

if [ -f "$artefacts/webkit-wet-moved.json" ] && wait_for_file "$artefacts/wet.txt" 10; then
    . "$artefacts/wet.txt"
    wet_before=$wet
    read -r knob_x knob_y < <(python3 - "$artefacts/webkit-wet-moved.json" "$device_pixel_ratio" << 'PY'
import json, sys
page = json.load(open(sys.argv[1]))["page"]
scale = float(sys.argv[2])
wet = next(k["rect"] for k in page["knobs"] if k["id"] == "WET")
print(round((wet["x"] + wet["w"] / 2) * scale), round((wet["y"] + wet["h"] / 2) * scale))
PY
)
    steps=8
    step=$(awk -v s="$device_pixel_ratio" -v n="$drag_pixels" -v k="$steps" 'BEGIN { printf "%.4f", n * s / k }')
    xdotool mousemove --window "$window_id" "$knob_x" "$knob_y" mousedown 1
    for i in $(seq "$steps"); do
        xdotool mousemove --window "$window_id" "$knob_x" "$(awk -v y="$knob_y" -v d="$step" -v i="$i" 'BEGIN { printf "%d", y + d * i + 0.5 }')"
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 1.5
    . "$artefacts/wet.txt"

    turned=$(awk -v a="$wet_before" -v b="$wet" 'BEGIN { printf "%.6f", a - b }')
    expected_turn=$(awk -v n="$drag_pixels" -v k="$sensitivity" 'BEGIN { printf "%.6f", n * k }')
    echo "DRAG $describe: $drag_pixels CSS px turned WET from $wet_before to $wet ($turned), the page's rule gives $expected_turn"

    if [ -n "$sensitivity" ] && awk -v a="$turned" -v b="$expected_turn" 'BEGIN { exit !(a - b < 0.0026 && b - a < 0.0026) }'; then
        pass "a drag of $drag_pixels CSS pixels turned WET by $turned at scale $device_pixel_ratio"
    else
        fail "a drag of $drag_pixels CSS pixels turned WET by $turned at scale $device_pixel_ratio, not $expected_turn"
    fi
else
    fail "the program never reported WET for the drag"
fi

end_group "$app_pgid"
check_nothing_left "$app_pgid" "$program"

if [ -f "$artefacts/webkit-wet-moved.png" ]; then
    if FERNWELL_JUCE_DIR="$juce_dir" node "$(dirname "$0")/chromium-reference.js" "$artefacts" "$device_pixel_ratio" \
        > "$artefacts/chromium.log" 2>&1; then
        pass "Chromium photographed the page at defaults and with WET moved (scale $device_pixel_ratio)"
    else
        fail "Chromium could not photograph the page"
        cat "$artefacts/chromium.log"
    fi
fi

if [ -f "$artefacts/chromium-wet-moved.png" ]; then
    "$program" --compare "$artefacts" webkit-defaults chromium-defaults || failures=$((failures + 1))
    "$program" --compare "$artefacts" webkit-wet-moved chromium-wet-moved || failures=$((failures + 1))
    "$program" --compare "$artefacts" webkit-defaults chromium-wet-moved WET || failures=$((failures + 1))
    "$program" --check-vine-moved "$artefacts" || failures=$((failures + 1))

    # The comparison tells a page drawn small and stretched: the WebKit
    # picture at scale 1 (its own, shrunk), enlarged to the device's size.
    if awk -v s="$device_pixel_ratio" 'BEGIN { exit !(s > 1.01) }'; then
        convert "$artefacts/webkit-defaults.png" -resize 500x350\! -resize "${editor_width}x${editor_height}"\! "$artefacts/stretched.png"
        cp "$artefacts/webkit-defaults.json" "$artefacts/stretched.json"

        if "$program" --compare "$artefacts" stretched chromium-defaults > "$artefacts/stretched-compare.log"; then
            fail "the comparison with Chromium does not tell a page drawn at scale 1 and stretched (stretched.png)"
        else
            pass "the comparison with Chromium tells a page drawn at scale 1 and stretched: $(grep -c '^FAIL' "$artefacts/stretched-compare.log") of its checks fail"
        fi
    fi
fi

if [ -n "$host" ] && [ -f "$artefacts/chromium-defaults.png" ]; then
    if [ "$xsettings" != - ]; then
        if [ "$expected_scale" = 2 ]; then
            printf 'Gdk/WindowScalingFactor 1\nXft/DPI 98304\n' > "$artefacts/xsettingsd.conf"
        else
            printf 'Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n' > "$artefacts/xsettingsd.conf"
        fi
        kill -HUP -- "-$xsettingsd_pgid"
        sleep 1
    fi

    mkdir -p "$artefacts/host"
    start_in_own_session "$artefacts/host.log" "$host" window "$bundle" "$artefacts/host" --scale "$expected_scale"
    host_pgid=$started_pgid

    if wait_for_file "$artefacts/host/window.txt" 120; then
        # ready, window_id, editor_x, editor_y, editor_width, editor_height,
        # focus_taken, colours
        . "$artefacts/host/window.txt"
        echo "SIZE host $(basename "$bundle") --scale $expected_scale, desktop $(tr '\n' ' ' < "$artefacts/xsettingsd.conf" 2> /dev/null): expected ${expected_width} x ${expected_height}, got ${editor_width} x ${editor_height}"

        if [ "$ready" = 1 ] && [ "$editor_width" = "$expected_width" ] \
            && { [ "$editor_height" = "$expected_height" ] || [ "$editor_height" = "$lowest_height" ]; }; then
            pass "the hosted editor is ${editor_width} x ${editor_height} device pixels at the host's scale $expected_scale"
        else
            fail "the hosted editor is ${editor_width} x ${editor_height} device pixels (page shown: $ready) at the host's scale $expected_scale"
        fi

        if [ "$ready" != 1 ]; then
            echo "the host's window never showed the page: its keyboard focus taken $focus_taken, $colours colours in the editor's area"
            echo "--- host log"
            cat "$artefacts/host.log"
            xwininfo -tree -id "$window_id" | sed -n 1,30p
        fi

        import -window root -crop "${editor_width}x${editor_height}+${editor_x}+${editor_y}" +repage "$artefacts/host-defaults.png"
        cp "$artefacts/webkit-defaults.json" "$artefacts/host-defaults.json"
        "$program" --compare "$artefacts" host-defaults chromium-defaults || failures=$((failures + 1))
    else
        fail "the host never reported its window"
        cat "$artefacts/host.log"
    fi

    touch "$artefacts/host/done"
    end_group "$host_pgid"
fi

if [ -n "$standalone" ] && [ -f "$artefacts/chromium-defaults.png" ]; then
    start_in_own_session "$artefacts/standalone.log" env "${environment[@]}" "$standalone"
    standalone_pgid=$started_pgid

    window=""
    for _ in $(seq 120); do
        window=$(xdotool search --onlyvisible --name '^Fernwell$' 2> /dev/null | sed -n 1p)
        [ -n "$window" ] && break
        sleep 0.5
    done

    # The web view's own window, the editor's size, somewhere below the
    # Standalone's title and notification bars; at a scale between whole
    # numbers its position in the window is a fraction of a device pixel,
    # and its edges round to up to two pixels more.
    view=""
    if [ -n "$window" ]; then
        for _ in $(seq 60); do
            view=$(xwininfo -tree -id "$window" | awk -v w="$editor_width" -v h="$editor_height" '
                $1 ~ /^0x/ { for (i = 2; i <= NF; ++i) if (split ($i, size, /[x+]/) >= 2 && size[1] ~ /^[0-9]+$/) {
                    if (size[1] - w >= 0 && size[1] - w <= 2 && size[2] - h >= 0 && size[2] - h <= 2) { print $1; exit } } }')
            [ -n "$view" ] && break
            sleep 0.5
        done
    fi

    if [ -z "$view" ]; then
        fail "the Standalone shows no web view of ${editor_width} x ${editor_height} device pixels"
        [ -n "$window" ] && xwininfo -tree -id "$window" | sed -n 1,40p
    else
        view_x=$(xwininfo -id "$view" | awk '/Absolute upper-left X/ { print $4 }')
        view_y=$(xwininfo -id "$view" | awk '/Absolute upper-left Y/ { print $4 }')
        view_size=$(xwininfo -id "$view" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " x " h }')
        echo "SIZE Standalone, $describe: expected ${expected_width} x ${expected_height}, got $view_size"
        pass "the Standalone's web view is $view_size device pixels at the desktop's scale $expected_scale"
        cp "$artefacts/webkit-defaults.json" "$artefacts/standalone-defaults.json"

        # The page loads in WebKit's own time: compare until it matches, for
        # half a minute, and report the last comparison.
        for _ in $(seq 15); do
            sleep 2
            import -window root -crop "${editor_width}x${editor_height}+${view_x}+${view_y}" +repage "$artefacts/standalone-defaults.png"
            "$program" --compare "$artefacts" standalone-defaults chromium-defaults > "$artefacts/standalone-compare.log" && break
        done

        cat "$artefacts/standalone-compare.log"
        grep -q '^FAIL' "$artefacts/standalone-compare.log" && failures=$((failures + 1))
    fi

    end_group "$standalone_pgid"
fi

echo "pictures: $artefacts/webkit-defaults.png $artefacts/chromium-defaults.png"
[ "$failures" -eq 0 ] || { echo "--- program log"; cat "$log"; }
exit $((failures > 0))
