// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

/** One line per check on standard output, flushed at once, so that a parent
    process reading the lines sees them even if the plug-in crashes next.
*/
class CheckReport
{
public:
    explicit CheckReport (juce::String prefixToUse);

    void pass (const juce::String& check, const juce::String& detail);
    void fail (const juce::String& check, const juce::String& detail);
    void skip (const juce::String& check, const juce::String& detail);
    void note (const juce::String& text);

    /** Passes or fails the check by the condition; returns the condition. */
    bool expect (bool condition, const juce::String& check, const juce::String& detail);

    int getNumFailures() const noexcept { return numFailures; }

private:
    void print (const char* verdict, const juce::String& check, const juce::String& detail);

    juce::String prefix;
    int numFailures = 0;
};

} // namespace plughost
