// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CheckReport.h"

#include <cstdio>

namespace plughost
{

// Formats a verdict, a check name and a detail into one line, and counts the failures so that a
// run can turn the count into its exit code.
CheckReport::CheckReport (juce::String prefixToUse)
    : prefix (std::move (prefixToUse))
{
}

void CheckReport::pass (const juce::String& check, const juce::String& detail) { print ("PASS", check, detail); }
void CheckReport::skip (const juce::String& check, const juce::String& detail) { print ("SKIP", check, detail); }

void CheckReport::fail (const juce::String& check, const juce::String& detail)
{
    ++numFailures;
    print ("FAIL", check, detail);
}

void CheckReport::note (const juce::String& text)
{
    // Six spaces stand where a verdict and its blanks would be, so notes line up with the check
    // names.
    std::printf ("[%s]      %s\n", prefix.toRawUTF8(), text.toRawUTF8());
    std::fflush (stdout);
}

bool CheckReport::expect (bool condition, const juce::String& check, const juce::String& detail)
{
    if (condition)
        pass (check, detail);
    else
        fail (check, detail);

    // Handed back so that a caller can go on only after a pass.
    return condition;
}

void CheckReport::print (const char* verdict, const juce::String& check, const juce::String& detail)
{
    std::printf ("[%s] %s %s: %s\n", prefix.toRawUTF8(), verdict, check.toRawUTF8(), detail.toRawUTF8());
    std::fflush (stdout);
}

} // namespace plughost
