// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace fernwell::render
{
/** Short-time spectra of a signal, one frame per picture column, as levels
    in dBFS: a full-scale sine reads about 0 dB in the bin at its frequency.
    Frames are Hann-windowed and about 40 ms long at any sample rate. */
class Spectrogram
{
public:
    /** One frame centred on each of numColumns equal slices of a timeline of
        timelineSamples samples; the signal may be shorter than the timeline
        and counts as silence beyond its end. */
    Spectrogram (const std::vector<float>& signal, double sampleRate, int numColumns, juce::int64 timelineSamples);

    int getNumColumns() const noexcept { return numColumns; }
    int getNumBins() const noexcept { return numBins; }
    double getBinWidthHz() const noexcept { return binWidthHz; }

    /** The loudest bin of the column between two frequencies; when the band
        lies between two bins, the level interpolated at its centre. */
    float levelDb (int column, double lowHz, double highHz) const;

    static constexpr float floorDb = -160.0f;

private:
    float binDb (int column, int bin) const noexcept { return levels[(size_t) column * (size_t) numBins + (size_t) bin]; }

    int numColumns = 0, numBins = 0;
    double binWidthHz = 1.0;
    std::vector<float> levels;
};
} // namespace fernwell::render
