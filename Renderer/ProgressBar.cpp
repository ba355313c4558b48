// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace fernwell::render
{
namespace
{
// Rounds to whole marks: 0.25 of a 30-wide bar is 7.5, so 8 "#" and 22 "." are drawn before "25%".
// The limit keeps both repeat counts from going negative.
juce::String bar (double fraction, int barWidth)
{
    const int filled = juce::jlimit (0, barWidth, (int) std::lround (fraction * barWidth));

    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", barWidth - filled)
           + "] " + juce::String (juce::roundToInt (fraction * 100.0)) + "%";
}
} // namespace

//==============================================================================
BatchProgress::BatchProgress (const std::vector<double>& fileWeights)
    : weights (fileWeights), fractions (fileWeights.size()), states (fileWeights.size())
{
    for (auto weight : weights)
        totalWeight += weight;

    // Atomics can be neither copied nor moved, so the vector gets its final size in the
    // initialiser list and is only filled here.
    for (auto& state : states)
        state.store (State::waiting);
}

void BatchProgress::update (size_t file, double fractionOfFile) noexcept
{
    fractions[file].store (juce::jlimit (0.0, 1.0, fractionOfFile));

    // Only a waiting file becomes rendering. If the file is already rendering or finished, the
    // exchange fails and leaves the state alone, so a late report cannot reopen a finished file.
    auto expected = State::waiting;
    states[file].compare_exchange_strong (expected, State::rendering);
}

void BatchProgress::markFinished (size_t file) noexcept
{
    // The fraction is stored before the state, and snapshot() loads them in the opposite order, so
    // a file first seen as finished already counts with its full weight.
    fractions[file].store (1.0);
    states[file].store (State::finished);
}

BatchProgress::Snapshot BatchProgress::snapshot() const noexcept
{
    Snapshot result;
    result.filesTotal = (int) weights.size();
    double done = 0.0;

    for (size_t i = 0; i < weights.size(); ++i)
    {
        const auto state = states[i].load();
        const auto fraction = fractions[i].load();

        result.filesDone += state == State::finished ? 1 : 0;
        result.filesRendering += state == State::rendering ? 1 : 0;

        // Files without audio still count, as one file each among the others.
        done += totalWeight > 0.0 ? weights[i] * fraction : fraction;
    }

    const double total = totalWeight > 0.0 ? totalWeight : (double) weights.size();
    // A batch with no files has a total of 0 and reports 1.0, which also avoids dividing by zero.
    result.fraction = total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 1.0;
    return result;
}

//==============================================================================
ProgressBar::ProgressBar (bool shouldDraw, const juce::String& labelToShow)
    : enabled (shouldDraw), label (labelToShow)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

juce::String ProgressBar::describe (const juce::String& name, const RenderProgress& progress, int barWidth)
{
    auto text = name + " " + bar (progress.fractionDone(), barWidth);

    // Sample counts become seconds only with a known rate: 120000 tail samples at 48000 Hz read
    // "tail 2.5 s".
    if (progress.tailDone > 0 && progress.sampleRate > 0.0)
        text << "  tail " << juce::String ((double) progress.tailDone / progress.sampleRate, 1) << " s";

    return text;
}

juce::String ProgressBar::describe (const BatchProgress::Snapshot& batch, int barWidth)
{
    auto text = juce::String (batch.filesTotal) + (batch.filesTotal == 1 ? " file " : " files ")
                + bar (batch.fraction, barWidth) + "  " + juce::String (batch.filesDone) + " done";

    if (batch.filesRendering > 0)
        text << ", " << batch.filesRendering << " rendering";

    return text;
}

void ProgressBar::update (const RenderProgress& progress)
{
    if (enabled)
        show (describe (label, progress, 30), progress.fractionDone() >= 1.0);
}

void ProgressBar::update (const BatchProgress::Snapshot& batch)
{
    if (enabled)
        show (describe (batch, 30), batch.filesDone == batch.filesTotal);
}

void ProgressBar::show (const juce::String& text, bool complete)
{
    const auto now = juce::Time::getMillisecondCounter();
    // True only for the first complete draw, which may skip the time limit; later complete updates
    // are throttled like the rest.
    const bool reachedEnd = complete && ! drawnComplete;

    // Short files render in less than a redraw interval; still show them complete.
    if (drawn && now - lastDrawMs < 100 && ! reachedEnd)
        return;

    drawnComplete = drawnComplete || reachedEnd;

    // The counter is an unsigned 32-bit value that wraps, and so does the subtraction above: from
    // 4294967280 to 20 is still 36 ms.
    lastDrawMs = now;
    drawn = true;
    // Returns to the line's start and erases to its end, so a shorter text leaves nothing of a
    // longer one behind.
    std::fprintf (stderr, "\r\033[K%s", text.toRawUTF8());
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // With nothing drawn, no control characters are written. This also makes the destructor's call
    // harmless after an explicit finish().
    if (! drawn)
        return;

    drawn = false;
    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
}

bool stderrIsTerminal()
{
    return ::isatty (STDERR_FILENO) == 1;
}
} // namespace fernwell::render
