// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace plughost
{
/** Runs JUCE's message loop on this thread for 'seconds', in turns of 20 ms,
    asking 'doneEarly' after each turn whether to stop before then. */
inline void runMessageLoop (double seconds, const std::function<bool()>& doneEarly = {})
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        if (doneEarly && doneEarly())
            return;
    }
}
} // namespace plughost
