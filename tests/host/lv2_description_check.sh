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
# - dsp.ttl gives the licence, and each parameter its default, minimum and
#   maximum; these and the scale points' values are decimal or double
#   literals (a '.' or an exponent), since the parameters' range is
#   atom:Float and "100" is an integer.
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

# Each "plug:ID" statement that is an lv2:Parameter: every range, default and
# scale point value in it, and which of the three each parameter has.
report="$(awk '
    /^plug:[^[:space:]]+[[:space:]]*$/ { subject = $1; parameter = 0; next }
    subject != "" && /^[[:space:]]*a lv2:Parameter/ { parameter = 1; order[++count] = subject }
    parameter && match($0, /(lv2:(default|minimum|maximum)|rdf:value)[[:space:]]+[^];,[:space:]]+/) {
        split(substr($0, RSTART, RLENGTH), term, /[[:space:]]+/)
        literal = term[2]
        sub(/\.$/, "", literal)      # a full stop right after a number ends the statement
        if (term[1] != "rdf:value") has[subject, term[1]] = 1
        if (literal !~ /[.eE]/) print "integer " subject " " term[1] " " literal
        ++literals
    }
    /[[:space:]]\.[[:space:]]*$/ { subject = ""; parameter = 0 }
    END {
        for (i = 1; i <= count; ++i)
            for (k = split("lv2:default lv2:minimum lv2:maximum", needed, " "); k > 0; --k)
                if (! has[order[i], needed[k]]) print "missing " order[i] " " needed[k]
        names = ""
        for (i = 1; i <= count; ++i) names = names " " order[i]
        print "parameters" names
        print "literals " literals + 0
    }' "$bundle/dsp.ttl")"

parameters="$(sed -n 's/^parameters //p' <<< "$report")"
problems="$(grep -E '^(integer|missing) ' <<< "$report")"

if [ -n "$parameters" ] && [ -z "$problems" ]; then
    pass "dsp.ttl: $(sed -n 's/^literals //p' <<< "$report") ranges, defaults and scale point values are decimals, for $parameters"
else
    fail "dsp.ttl: parameters: ${parameters:-none found}"
    sed 's/^/    /' <<< "$problems"
fi

exit "$failures"
