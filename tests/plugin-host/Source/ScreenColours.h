// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace plughost
{

/** The number of distinct colours on the screen in the given area, every
    second pixel of every second row. The web view draws into a window of its
    own process, so the host sees the page only on the screen: an empty view
    is one flat colour, the page a paper texture of thousands.
*/
int distinctColoursOnScreen (juce::Rectangle<int> area);

} // namespace plughost
