#pragma once

#include "Renderer.h"

namespace fernwell::render
{
/** A one-line progress bar on stderr, redrawn in place at most ten times a
    second. It draws nothing unless it is enabled, which the caller does only
    when stderr is a terminal, so logs and pipes stay clean. */
class ProgressBar
{
public:
    ProgressBar (bool enabled, const juce::String& label);
    ~ProgressBar();

    void update (const RenderProgress& progress);

    /** Clears the line, so that what follows starts on a clean one. */
    void finish();

    /** The text of the bar for a state of the render, without the line
        control characters. */
    static juce::String describe (const juce::String& label, const RenderProgress& progress, int barWidth);

private:
    bool enabled;
    juce::String label;
    juce::uint32 lastDrawMs = 0;
    bool drawn = false, drawnComplete = false;
};

/** True when stderr is a terminal. */
bool stderrIsTerminal();
} // namespace fernwell::render
