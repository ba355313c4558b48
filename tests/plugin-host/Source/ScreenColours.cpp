// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScreenColours.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace plughost
{

// A result of 0 stands for an empty area, a display that could not be opened or a failed capture,
// so callers can't tell these apart.
int distinctColoursOnScreen (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return 0;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return 0;

    std::set<unsigned long> colours;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        // Pixel coordinates count from the image's own corner, not the screen's; a 100 by 100 area
        // gives 2500 samples.
        for (int y = 0; y < area.getHeight(); y += 2)
            for (int x = 0; x < area.getWidth(); x += 2)
                colours.insert (XGetPixel (image, x, y));

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return (int) colours.size();
}

} // namespace plughost
