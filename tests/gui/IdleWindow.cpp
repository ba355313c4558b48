// SPDX-License-Identifier: AGPL-3.0-or-later
#include "IdleWindow.h"

#include "StepsThread.h"
#include "XErrorHandling.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace fernwell::editorwindow
{
namespace
{
struct CountingComponent final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkseagreen);
    }

    std::atomic<int> paints { 0 };
};

// Voluntary context switches of every thread of this process but the
// caller's: each is a wake-up from a wait (a timer, a poll, a condition).
long wakeUpsOfOtherThreads()
{
    const auto self = juce::String ((int) gettid());
    long total = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        if (entry.getFile().getFileName() == self)
            continue;

        std::ifstream status (entry.getFile().getChildFile ("status").getFullPathName().toStdString());

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol (line.substr (line.find (':') + 1));
    }

    return total;
}
} // namespace

int checkIdleWindow()
{
    plughost::installXErrorHandling();
    juce::ScopedJuceInitialiser_GUI gui;

    CountingComponent window;
    std::unique_ptr<juce::VBlankAttachment> attachment;
    std::atomic<int> vBlanks { 0 };
    int failures = 0;

    const auto check = [&failures] (bool ok, const juce::String& what) {
        std::cout << (ok ? "ok: " : "FAILED: ") << what << std::endl;
        failures += ok ? 0 : 1;
    };

    // The steps run on a thread of their own, so that the message thread
    // sits in its real loop, blocked in poll like an editor's, while the
    // wake-ups are counted.
    std::thread steps ([&] {
        onMessageThread ([&] {
            window.setSize (300, 200);
            window.addToDesktop (0);
            window.setVisible (true);
        });

        pause (1000);
        check (window.paints > 0, "the window painted when shown");

        // The back buffer is let go three seconds after the last paint;
        // let that pass too before counting.
        pause (3500);
        const auto idleWakeUps = [&] {
            const auto before = wakeUpsOfOtherThreads();
            pause (2000);
            return wakeUpsOfOtherThreads() - before;
        };

        // JUCE's timer thread wakes ten times a second on its own, to keep
        // its approximate clock current; a window ticking at the display's
        // rate would add hundreds.
        constexpr long idleLimit = 60;
        const auto firstIdle = idleWakeUps();
        check (firstIdle < idleLimit, "an idle window woke the program " + juce::String (firstIdle)
                                          + " times in 2 s (a ticking one wakes it hundreds of times)");

        for (int round = 0; round < 3; ++round)
        {
            const int paintsBefore = window.paints;
            onMessageThread ([&] { window.repaint(); });
            pause (500);
            check (window.paints > paintsBefore, "a repaint asked after " + juce::String (round == 0 ? 5 : 1)
                                                     + " idle seconds was painted");
            pause (1000);
        }

        onMessageThread ([&] { attachment = std::make_unique<juce::VBlankAttachment> (&window, [&] { ++vBlanks; }); });
        pause (500);
        const int blanksWhileAttached = vBlanks;
        check (blanksWhileAttached >= 10, "a vertical blank listener attached to an idle window was called "
                                              + juce::String (blanksWhileAttached) + " times in 0.5 s");

        onMessageThread ([&] { attachment.reset(); });
        pause (3500);
        const auto secondIdle = idleWakeUps();
        check (secondIdle < idleLimit, "once the listener was gone the window woke the program " + juce::String (secondIdle)
                                           + " times in 2 s");

        onMessageThread ([&] { window.removeFromDesktop(); });
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    steps.join();
    return failures;
}
} // namespace fernwell::editorwindow
