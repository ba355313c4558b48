// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace fernwell::render
{
/** What the before-and-after picture shows: both signals mixed to mono, on
    one time line as long as the output. */
struct PlotData
{
    juce::String inputName, outputName;
    juce::String settingsLine; // the parameter values used
    double sampleRate = 48000.0;
    std::vector<float> input, output; // mono mixes
};

constexpr int plotWidth = 1600;
constexpr int plotHeight = 1000;

/** Draws the input and output waveforms and spectrograms one above the
    other, with time and frequency axes. Needs no display: it draws into a
    software image. */
juce::Image drawPlot (const PlotData& data);

/** Draws the plot and writes it as a PNG, beside the target first and then
    renamed over it. */
MaybeProblem writePlot (const PlotData& data, const juce::File& pngFile);
} // namespace fernwell::render
