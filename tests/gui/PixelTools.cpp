// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PixelTools.h"

#include <cmath>
#include <iostream>

namespace fernwell::editorwindow
{
// Turns page facts and screenshots into numbers and tallies the verdicts on them. Page rectangles
// are in CSS pixels, so they pass through pageRect or coveringRect with the page's device pixel
// ratio before countPixels looks at the image. A failed check only raises the tally, which callers
// return as their result.
void Checks::expect (bool passed, const juce::String& what, const juce::String& measured)
{
    std::cout << (passed ? "PASS " : "FAIL ") << what << " (" << measured << ")" << std::endl;
    failures += passed ? 0 : 1;
}

bool near (juce::Colour c, Rgb target, int tolerance)
{
    return std::abs (c.getRed() - target.r) <= tolerance
           && std::abs (c.getGreen() - target.g) <= tolerance
           && std::abs (c.getBlue() - target.b) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
{
    // Cutting the area to the image keeps every read inside it; an area wholly outside counts 0.
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

juce::Rectangle<int> pageRect (const juce::var& rect, double scale)
{
    return juce::Rectangle<double> ((double) rect["x"], (double) rect["y"], (double) rect["w"], (double) rect["h"])
        .transformedBy (juce::AffineTransform::scale ((float) scale))
        .toNearestInt();
}

juce::Rectangle<int> coveringRect (const juce::var& rect, double scale)
{
    // Pages lay out on fractions of a pixel; every pixel the element touches counts.
    const auto left = (int) std::floor ((double) rect["x"] * scale + 1.0e-6);
    const auto top = (int) std::floor ((double) rect["y"] * scale + 1.0e-6);
    // The small margin absorbs floating-point error: an edge computed as 31.0000000001 stays 31
    // instead of taking in column 32.
    const auto right = (int) std::ceil (((double) rect["x"] + (double) rect["w"]) * scale - 1.0e-6);
    const auto bottom = (int) std::ceil (((double) rect["y"] + (double) rect["h"]) * scale - 1.0e-6);
    return { left, top, right - left, bottom - top };
}

juce::var readPage (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString())["page"];
}

double devicePixelRatioOf (const juce::var& page)
{
    // A report without a ratio is read as unscaled.
    return page["devicePixelRatio"].isVoid() ? 1.0 : (double) page["devicePixelRatio"];
}
} // namespace fernwell::editorwindow
