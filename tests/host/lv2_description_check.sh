#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What an LV2 host reads of the plug-in before it loads it.
#
#   lv2_description_check.sh BUNDLE.lv2 LV2_CORE_BUNDLES
#
# - lv2info (lilv's own tool) names the plug-in's class "Reverb Plugin".
#   lilv takes the class names from the bundles that define LV2 itself
#   (lv2core.lv2 and its siblings), which Debian ships in lv2-dev and JUCE
#   in its LV2 SDK: LV2_CORE_BUNDLES is the folder that holds them.
# - manifest.ttl, which hosts read first, gives the class as well.
# - dsp.ttl gives the licence; every default, minimum, maximum and scale
#   point value in it is a decimal or double literal (a '.' or an
#   exponent): "100" is an integer.
# - lv2_validate finds no error in the bundle's files.
# - lv2info gives the author with no e-mail address made of a file path.
set -uo pipefail

usage="usage: lv2_description_check.sh BUNDLE.lv2 LV2_CORE_BUNDLES"
bundle="$(realpath "${1:?$usage}")"
core_bundles="$(realpath "${2:?$usage}")"
licence="http://spdx.org/licenses/AGPL-3.0-or-later"

failures=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

uri="$(sed -n 's/^<\([^>]*\)>[[:space:]]*$/\1/p' "$bundle/manifest.ttl" | sed -n 1p)"

# The plug-in's own Class line comes first; its UIs' follow.
class="$(LV2_PATH="$(dirname "$bundle"):$core_bundles" lv2info "$uri" 2>/dev/null \
         | sed -n 's/^[[:space:]]*Class:[[:space:]]*//p' | sed -n 1p)"

if [ "$class" = "Reverb Plugin" ]; then
    pass "lv2info: $uri is a \"$class\""
else
    fail "lv2info: $uri is a \"$class\", not a \"Reverb Plugin\""
fi

# The manifest's statement about the plug-in, up to its full stop.
manifest_statement="$(awk -v subject="<$uri>" '$0 == subject { inside = 1 }
                                               inside { print }
                                               inside && /[[:space:]]\.[[:space:]]*$/ { exit }' "$bundle/manifest.ttl")"

if grep -q '^[[:space:]]*a lv2:Plugin, lv2:ReverbPlugin ;' <<< "$manifest_statement"; then
    pass "manifest.ttl: a lv2:Plugin, lv2:ReverbPlugin"
else
    fail "manifest.ttl: the plug-in's statement does not name lv2:ReverbPlugin:"
    sed 's/^/    /' <<< "$manifest_statement"
fi

if grep -q "^[[:space:]]*doap:license <$licence> ;" "$bundle/dsp.ttl"; then
    pass "dsp.ttl: doap:license <$licence>"
else
    fail "dsp.ttl: no doap:license <$licence>"
fi

# Every range, default and scale point value in dsp.ttl (the parameters'
# control ports and the others): a decimal or double literal.
literals="$(grep -oE '(lv2:(default|minimum|maximum)|rdf:value)[[:space:]]+[^];,[:space:]]+' "$bundle/dsp.ttl" \
            | awk '{ print $2 }' | sed 's/\.$//')"
integers="$(grep -vE '[.eE]' <<< "$literals" | grep -v '^$')"
count="$(grep -c . <<< "$literals")"

if [ "$count" -gt 0 ] && [ -z "$integers" ]; then
    pass "dsp.ttl: $count ranges, defaults and scale point values are decimals"
else
    fail "dsp.ttl: $count ranges, defaults and scale point values, these not decimal: $(tr '\n' ' ' <<< "$integers")"
fi

# Debian's validator (lv2-dev, which needs sordi) against LV2's own
# vocabulary descriptions: no error in any of the bundle's files.
if command -v lv2_validate >/dev/null && command -v sord_validate >/dev/null; then
    validation="$(lv2_validate "$bundle"/*.ttl 2>&1)"
    errors="$(grep -E '^error:|error: ' <<< "$validation")"
    summary="$(grep -E '^Found [0-9]+ errors' <<< "$validation")"

    if [ -z "$errors" ] && [[ "$summary" == "Found 0 errors"* ]]; then
        pass "lv2_validate: $summary"
    else
        fail "lv2_validate: ${summary:-no summary}"
        grep -E 'error' <<< "$validation" | sed -n 1,40p | sed 's/^/    /'
    fi
else
    fail "prerequisites: lv2_validate or sord_validate is missing (scripts/setup.sh --tests installs lv2-dev and sordi)"
fi

# The author as lilv reads it, with no e-mail address that is a file's path.
author="$(LV2_PATH="$(dirname "$bundle"):$core_bundles" lv2info "$uri" 2>/dev/null | grep -E '^[[:space:]]*Author')"

if grep -q 'Author:[[:space:]]*Brisquel' <<< "$author" && ! grep -q 'file://' <<< "$author"; then
    pass "lv2info: $(tr '\n' ' ' <<< "$author" | tr -s ' \t' ' ')"
else
    fail "lv2info: the author is given as: $(tr '\n' ' ' <<< "$author")"
fi

exit "$failures"
