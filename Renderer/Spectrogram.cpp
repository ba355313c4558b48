// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace fernwell::render
{
// Cuts a signal into one windowed frame per column, transforms each and keeps its bin levels in
// dB; levelDb then answers band queries from that table without touching the signal again. The
// frame length is the power of two at or above 40 ms, within 256 to 32768 samples: at 48000 Hz,
// 1920 samples become 2048, giving 1025 bins 23.4375 Hz apart.
Spectrogram::Spectrogram (const std::vector<float>& signal, double sampleRate, int columns, juce::int64 timelineSamples)
    : numColumns (juce::jmax (1, columns))
{
    const int order = juce::jlimit (8, 15, (int) std::ceil (std::log2 (sampleRate * 0.04)));
    const int size = 1 << order;
    numBins = size / 2 + 1;
    binWidthHz = sampleRate / size;

    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice the frame's length.
    std::vector<float> window ((size_t) size), frame ((size_t) size * 2);
    double windowSum = 0.0;

    for (int i = 0; i < size; ++i)
    {
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size);
        windowSum += window[(size_t) i];
    }

    // A sine of amplitude A peaks at A * sum(window) / 2 in its bin.
    const double fullScale = windowSum / 2.0;
    const auto length = (juce::int64) signal.size();
    levels.assign ((size_t) numColumns * (size_t) numBins, floorDb);

    for (int column = 0; column < numColumns; ++column)
    {
        // The middle of the column's slice: 4 columns over 4000 samples centre on 500, 1500, 2500
        // and 3500.
        const auto centre = (juce::int64) (((double) column + 0.5) / numColumns * (double) timelineSamples);
        const auto start = centre - size / 2;

        std::fill (frame.begin(), frame.end(), 0.0f);

        for (int i = 0; i < size; ++i)
        {
            const auto index = start + i;

            // Positions before the signal or past its end keep the zero from the fill above.
            if (index >= 0 && index < length)
                frame[(size_t) i] = signal[(size_t) index] * window[(size_t) i];
        }

        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (int bin = 0; bin < numBins; ++bin)
        {
            const double magnitude = frame[(size_t) bin] / fullScale;
            // 1.0e-8 is -160 dB, the floor itself, so the test also keeps zero away from the
            // logarithm.
            levels[(size_t) column * (size_t) numBins + (size_t) bin] = magnitude > 1.0e-8 ? (float) (20.0 * std::log10 (magnitude)) : floorDb;
        }
    }
}

float Spectrogram::levelDb (int column, double lowHz, double highHz) const
{
    column = juce::jlimit (0, numColumns - 1, column);
    // Rounding inwards keeps only bins inside the band. With bins 23.4375 Hz apart, 100 to 110 Hz
    // gives first 5 and last 4, so no bin, and the level is interpolated at position 4.48.
    const int firstBin = (int) std::ceil (lowHz / binWidthHz);
    const int lastBin = juce::jmin (numBins - 1, (int) std::floor (highHz / binWidthHz));

    if (firstBin <= lastBin)
    {
        float loudest = floorDb;

        for (int bin = juce::jmax (0, firstBin); bin <= lastBin; ++bin)
            loudest = juce::jmax (loudest, binDb (column, bin));

        return loudest;
    }

    const double position = juce::jlimit (0.0, (double) (numBins - 1), 0.5 * (lowHz + highHz) / binWidthHz);
    const int below = (int) position;
    // At the top bin both neighbours are the same, which keeps the index in range.
    const int above = juce::jmin (numBins - 1, below + 1);
    const auto fraction = (float) (position - below);
    return binDb (column, below) + fraction * (binDb (column, above) - binDb (column, below));
}
} // namespace fernwell::render
