// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <future>
#include <thread>

namespace fernwell::editorwindow
{
// For checks whose steps run on a thread of their own while the message
// thread sits in its real loop, as an editor's does.

/** Runs f on the message thread and waits for it. */
template <typename Function>
void onMessageThread (Function&& f)
{
    std::promise<void> done;
    juce::MessageManager::callAsync ([&] { f(); done.set_value(); });
    done.get_future().wait();
}

inline void pause (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
} // namespace fernwell::editorwindow
