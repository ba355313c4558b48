// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace fernwell::editorwindow
{
/** Counts and reports checks; a failed check is reported, not fatal, so one
    run shows everything that is wrong with a screenshot. */
class Checks
{
public:
    void expect (bool passed, const juce::String& what, const juce::String& measured);

    int failures = 0;
};

struct Rgb
{
    int r, g, b;
};

bool near (juce::Colour c, Rgb target, int tolerance);

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches);

/** A rectangle the page reported in CSS pixels, in screenshot pixels, its
    edges rounded to the nearest pixel. */
juce::Rectangle<int> pageRect (const juce::var& rect, double scale);

/** A rectangle the page reported in CSS pixels, as every screenshot pixel it
    touches. */
juce::Rectangle<int> coveringRect (const juce::var& rect, double scale);

/** The page's facts from a report the test program or the browser script wrote. */
juce::var readPage (const juce::File& file);

double devicePixelRatioOf (const juce::var& page);
} // namespace fernwell::editorwindow
