# SPDX-License-Identifier: AGPL-3.0-or-later
# Warnings for our own targets: JUCE's recommended set, which its own modules
# compile cleanly with. Call fernwell_warnings(target) on every target we own.
function (fernwell_warnings target)
    target_link_libraries (${target} PRIVATE juce::juce_recommended_warning_flags)
endfunction()
