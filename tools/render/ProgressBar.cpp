/*
 * Shows render progress as a single stderr line. update() limits the redraw rate and records that
 * a line is showing, describe() builds its text, and finish(), which the destructor also runs,
 * erases it.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace fernwell::render
{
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
    const double fraction = progress.fractionDone();
    // Clamping keeps both repeat counts from going negative; a fraction of 0.5 at width 30 gives
    // 15 of each character.
    const int filled = juce::jlimit (0, barWidth, (int) std::lround (fraction * barWidth));

    auto text = name + " [" + juce::String::repeatedString ("#", filled)
                + juce::String::repeatedString (".", barWidth - filled) + "] "
                + juce::String (juce::roundToInt (fraction * 100.0)) + "%";

    if (progress.tailDone > 0 && progress.sampleRate > 0.0)
        text << "  tail " << juce::String ((double) progress.tailDone / progress.sampleRate, 1) << " s";

    return text;
}

void ProgressBar::update (const RenderProgress& progress)
{
    if (! enabled)
        return;

    // Unsigned subtraction keeps the elapsed time right when this 32-bit counter wraps.
    const auto now = juce::Time::getMillisecondCounter();
    // Lets the full bar skip the interval once; later updates, such as those for the tail, are
    // throttled again.
    const bool reachedEnd = progress.fractionDone() >= 1.0 && ! drawnComplete;

    // Short files render in less than a redraw interval; still show them complete.
    if (drawn && now - lastDrawMs < 100 && ! reachedEnd)
        return;

    drawnComplete = drawnComplete || reachedEnd;

    lastDrawMs = now;
    drawn = true;
    // Erasing to the line end stops a shorter text from leaving old characters behind.
    std::fprintf (stderr, "\r\033[K%s", describe (label, progress, 30).toRawUTF8());
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // Makes a repeated call, or one before any drawing, do nothing.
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
