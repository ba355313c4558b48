// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EmbeddedClientSize.h"

#include "StepsThread.h"
#include "XErrorHandling.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>

#include <future>
#include <iostream>
#include <thread>

namespace fernwell::editorwindow
{
namespace
{
// As JUCE's LV2 host makes the window a plug-in's UI is parented to: on the
// desktop, with no size of its own until its client gives it one.
struct SizeTakingEmbedder final : juce::XEmbedComponent
{
    SizeTakingEmbedder() : juce::XEmbedComponent (true, true)
    {
        addToDesktop (0);
        setVisible (true);
    }
};

juce::String sizeOf (::Display* display, ::Window window)
{
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return "gone";

    return juce::String (attributes.width) + " x " + juce::String (attributes.height);
}

// What the host's message thread does while the plug-in makes its window
// and sizes it.
enum class Host
{
    waiting,            // in its loop: it takes the new window before the resize
    busy,               // in some callback: it reads both at once afterwards
    busyAskingTheServer // and makes a round trip, which reads them into Xlib's queue
};

struct Case
{
    const char* what;
    Host host;
};
} // namespace

int checkEmbeddedClientSize()
{
    plughost::installXErrorHandling();
    juce::ScopedJuceInitialiser_GUI gui;
    int failures = 0;

    const auto check = [&failures] (bool ok, const juce::String& what) {
        std::cout << (ok ? "ok: " : "FAILED: ") << what << std::endl;
        failures += ok ? 0 : 1;
    };

    constexpr Case cases[] {
        { "a client resized once the host had taken it", Host::waiting },
        { "a client made and resized while the host was busy", Host::busy },
        { "a client made and resized while the host was busy asking the server something", Host::busyAskingTheServer },
    };

    std::thread steps ([&] {
        // The plug-in's own connection, as its toolkit opens one.
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
        {
            check (false, "the plug-in's side could not open the display");
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        for (const auto& c : cases)
        {
            std::unique_ptr<SizeTakingEmbedder> embedder;
            ::Window host = 0;
            onMessageThread ([&] {
                embedder = std::make_unique<SizeTakingEmbedder>();
                host = (::Window) embedder->getHostWindowID();
            });
            pause (300);

            std::promise<void> release;
            std::promise<void> held;

            if (c.host == Host::waiting)
                held.set_value();
            else
                juce::MessageManager::callAsync ([&] {
                    held.set_value();
                    release.get_future().wait();

                    // The pointer's position is a question to the server.
                    if (c.host == Host::busyAskingTheServer)
                        juce::Desktop::getInstance().getMousePosition();
                });

            held.get_future().wait();

            auto client = XCreateSimpleWindow (display, host, 0, 0, 100, 60, 0, 0, 0);
            XMapWindow (display, client);
            XSync (display, False);

            if (c.host == Host::waiting)
                pause (300);

            XResizeWindow (display, client, 320, 200);
            XSync (display, False);

            if (c.host != Host::waiting)
                release.set_value();

            pause (500);

            const auto hostSize = sizeOf (display, host);
            const auto clientSize = sizeOf (display, client);
            juce::String componentSize;
            onMessageThread ([&] { componentSize = juce::String (embedder->getWidth()) + " x " + juce::String (embedder->getHeight()); });

            check (hostSize == "320 x 200" && componentSize == "320 x 200" && clientSize == "320 x 200",
                   juce::String (c.what) + ": the host window is " + hostSize + " and the component " + componentSize
                       + ", the client " + clientSize + " (made 100 x 60, resized to 320 x 200)");

            XDestroyWindow (display, client);
            XSync (display, False);
            onMessageThread ([&] { embedder.reset(); });
        }

        XCloseDisplay (display);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    steps.join();
    return failures;
}
} // namespace fernwell::editorwindow
