// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Measuring tools for the engine tests: where an impulse lands, what a
// filter does to each frequency, and the audio-EQ cookbook designs the
// filters are held against. Everything here works in double precision and
// knows nothing of the processor.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace fernwell::test
{
/** Where a smeared impulse sits: its total weight and its centre of mass in
    samples. A linearly interpolated delay of d samples spreads a unit impulse
    over floor(d) and floor(d) + 1 with weights that sum to 1 and balance at d. */
struct Centroid
{
    double weight = 0.0;
    double position = 0.0;
};

inline Centroid centroidOf (const float* samples, int numSamples, int start = 0)
{
    Centroid c;
    double moment = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        c.weight += samples[i];
        moment += (double) samples[i] * (start + i);
    }

    c.position = std::abs (c.weight) > 0.0 ? moment / c.weight : -1.0;
    return c;
}

/** Sends a unit impulse through a single-channel delay line from empty and
    reports where it comes out. The line's delay setting stays as it was. */
template <typename Line>
Centroid measureDelay (Line& line)
{
    line.reset();
    const int length = line.getMaximumDelayInSamples() + 4;
    std::vector<float> out ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        line.pushSample (0, i == 0 ? 1.0f : 0.0f);
        out[(size_t) i] = line.popSample (0);
    }

    line.reset();
    return centroidOf (out.data(), length);
}

/** The response of a finite impulse response at one frequency: a plain DFT
    term, so any frequency can be asked for, not only FFT bins. */
inline std::complex<double> responseAt (const std::vector<float>& impulseResponse, double frequency, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const auto step = std::polar (1.0, -w);
    std::complex<double> sum, phasor (1.0);

    for (size_t n = 0; n < impulseResponse.size(); ++n)
    {
        sum += (double) impulseResponse[n] * phasor;
        phasor = (n + 1) % 4096 == 0 ? std::polar (1.0, -w * (double) (n + 1)) : phasor * step;
    }

    return sum;
}

inline double magnitudeDbAt (const std::vector<float>& impulseResponse, double frequency, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (responseAt (impulseResponse, frequency, sampleRate)));
}

/** A second-order section b0..b2 over a0..a2, as the audio-EQ cookbook writes
    them, before normalising by a0. */
struct Biquad
{
    double b0, b1, b2, a0, a1, a2;

    std::complex<double> responseAt (double frequency, double sampleRate) const
    {
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }

    double magnitudeDb (double frequency, double sampleRate) const
    {
        return 20.0 * std::log10 (std::abs (responseAt (frequency, sampleRate)));
    }

    /** |A(e^jw)| / a0: how close the poles come to this frequency. A float
        filter's round-off reaches its output multiplied by about the inverse
        of this, which near DC at high sample rates is very large. */
    double denominatorGain (double frequency, double sampleRate) const
    {
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
        return std::abs ((a0 + a1 * z1 + a2 * z1 * z1) / a0);
    }

    /** Both poles inside the unit circle. */
    bool isStable() const
    {
        const double p1 = a1 / a0, p2 = a2 / a0;
        return std::abs (p2) < 1.0 && std::abs (p1) < 1.0 + p2;
    }
};

/** The audio-EQ cookbook (R. Bristow-Johnson) designs, with w0 = 2 pi f / fs,
    alpha = sin (w0) / (2 Q) and, for the shelves and the peak, A = 10^(dB / 40). */
namespace cookbook
{
struct Terms
{
    double cosw, alpha;
};

inline Terms terms (double sampleRate, double frequency, double q)
{
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}

inline Biquad lowPass (double fs, double f, double q)
{
    const auto [c, a] = terms (fs, f, q);
    return { (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + a, -2.0 * c, 1.0 - a };
}

inline Biquad highPass (double fs, double f, double q)
{
    const auto [c, a] = terms (fs, f, q);
    return { (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + a, -2.0 * c, 1.0 - a };
}

inline Biquad allPass (double fs, double f, double q)
{
    const auto [c, a] = terms (fs, f, q);
    return { 1.0 - a, -2.0 * c, 1.0 + a, 1.0 + a, -2.0 * c, 1.0 - a };
}

inline Biquad peak (double fs, double f, double q, double gainDb)
{
    const auto [c, a] = terms (fs, f, q);
    const double A = std::pow (10.0, gainDb / 40.0);
    return { 1.0 + a * A, -2.0 * c, 1.0 - a * A, 1.0 + a / A, -2.0 * c, 1.0 - a / A };
}

inline Biquad highShelf (double fs, double f, double q, double gainDb)
{
    const auto [c, a] = terms (fs, f, q);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double s = 2.0 * std::sqrt (A) * a;
    return { A * ((A + 1.0) + (A - 1.0) * c + s),
             -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
             A * ((A + 1.0) + (A - 1.0) * c - s),
             (A + 1.0) - (A - 1.0) * c + s,
             2.0 * ((A - 1.0) - (A + 1.0) * c),
             (A + 1.0) - (A - 1.0) * c - s };
}

inline const double butterworthQ = 1.0 / std::sqrt (2.0);
} // namespace cookbook

/** A spread of test frequencies from 20 Hz to just below Nyquist. */
inline std::vector<double> probeFrequencies (double sampleRate)
{
    std::vector<double> result;

    for (double f = 20.0; f < sampleRate * 0.48; f *= 1.5)
        result.push_back (f);

    result.push_back (sampleRate * 0.45);
    return result;
}

/** Level of a stretch of samples as RMS in dB (floor -300). */
inline double rmsDb (const float* samples, int numSamples)
{
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) samples[i] * samples[i];

    return 10.0 * std::log10 (sum / juce::jmax (1, numSamples) + 1.0e-30);
}
} // namespace fernwell::test
