#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# What scripts/setup.sh asks apt for, by the stages it is given: each stage's
# own packages and the build's, and none that only other stages need; the
# whole suite's run (--tests --clang) everything. apt-get and dpkg-query are
# stubs here (nothing is installed, every install is recorded), and the JUCE
# tree is a stand-in that records every patch as applied.
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d /tmp/fernwell-setup-stages.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stubs" "$work/juce" "$work/home"
printf '#!/bin/sh\nexit 1\n' > "$work/stubs/dpkg-query"
printf '#!/bin/sh\nfor a in "$@"; do echo "$a"; done >> "%s/requested"\n' "$work" > "$work/stubs/apt-get"
printf '#!/bin/sh\nexec "$@"\n' > "$work/stubs/sudo"
chmod +x "$work/stubs/"*
for patch in "$repo"/cmake/juce-patches/*.patch; do
    [ -f "$patch" ] && echo "$(sha256sum < "$patch" | cut -d' ' -f1) $(basename "$patch")"
done > "$work/juce/.fernwell-patches"

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# options | packages that must be asked for | packages that must not
cases="|cmake libwebkit2gtk-4.1-dev dpf-source|chromium ardour clang-22 help2man xvfb clang-format-14
--package|cmake help2man|chromium ardour lintian
--stage=unit --stage=render|cmake clang-format-14 python3|chromium ardour clang-22 llvm-22 jackd2 lintian mmdebstrap xvfb qtractor
--stage=page|chromium|ardour xvfb clang-22
--stage=gui|xvfb xauth xdotool imagemagick xsettingsd chromium|ardour jalv clang-22 lintian
--stage=host|jalv jackd2 lilv-utils lv2-dev sordi qtractor dpf-source xvfb xsettingsd chromium|ardour clang-22 lintian
--stage=package|help2man lintian mmdebstrap desktop-file-utils appstream man-db bash-completion qtractor|chromium ardour clang-22
--stage=daw|ardour gdb sox|chromium clang-22 lintian
--stage=sanitizers|clang-22 libclang-rt-22-dev llvm-22|chromium ardour
--stage=debian13|mmdebstrap xvfb|chromium ardour clang-22
--tests --clang|chromium ardour clang-22 jalv lintian mmdebstrap xsettingsd lv2-dev sordi qtractor dpf-source espeak-ng clang-format-14 help2man|"

while IFS='|' read -r options wanted unwanted; do
    rm -f "$work/requested"
    # shellcheck disable=SC2086
    output=$(env -i PATH="$work/stubs:/usr/bin:/bin" HOME="$work/home" FERNWELL_JUCE_DIR="$work/juce" \
             bash "$repo/scripts/setup.sh" $options 2>&1) \
        || { fail "setup.sh $options failed: $output"; continue; }
    requested=$(sort -u "$work/requested" 2> /dev/null)
    problems=""
    for p in $wanted; do grep -Fx -- "$p" <<< "$requested" > /dev/null || problems+=" $p not asked for;"; done
    for p in $unwanted; do grep -Fx -- "$p" <<< "$requested" > /dev/null && problems+=" $p asked for;"; done
    [ -z "$problems" ] && echo "PASS setup.sh ${options:-(no options)}" || fail "setup.sh ${options:-(no options)}:$problems"
done <<< "$cases"

output=$(env -i PATH="$work/stubs:/usr/bin:/bin" HOME="$work/home" FERNWELL_JUCE_DIR="$work/juce" \
         bash "$repo/scripts/setup.sh" --stage=nope 2>&1)
status=$?
[ "$status" -eq 2 ] && [[ "$output" == *"unknown stage 'nope'"* ]] && echo "PASS an unknown stage is refused" \
                                                                  || fail "--stage=nope: status $status, $output"

[ "$failures" -eq 0 ]
