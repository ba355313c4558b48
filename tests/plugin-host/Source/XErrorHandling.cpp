// SPDX-License-Identifier: AGPL-3.0-or-later
#include "XErrorHandling.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace plughost
{

namespace
{
std::atomic<int> numErrors { 0 };

int reportXError (Display* display, XErrorEvent* event)
{
    // The same few errors repeat for every window; name the first ones.
    constexpr int errorsShown = 3;
    const auto count = ++numErrors;

    if (count > errorsShown)
        return 0;

    char text[256] {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error (ignored): %s, request %d.%d, resource 0x%lx%s\n",
                  text, (int) event->request_code, (int) event->minor_code, event->resourceid,
                  count == errorsShown ? " (further X errors not shown)" : "");
    return 0;
}
} // namespace

void installXErrorHandling()
{
    XInitThreads();
    XSetErrorHandler (reportXError);
}

} // namespace plughost
