// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Renderer.h"

#include <atomic>
#include <vector>

namespace fernwell::render
{
/** How far a batch of files rendering side by side has come. Each file counts
    with its weight (its seconds of audio), so a long file moves the batch
    further than a short one. The render threads report their files; the
    thread that draws reads a snapshot. */
class BatchProgress
{
public:
    explicit BatchProgress (const std::vector<double>& fileWeights);

    void update (size_t file, double fractionOfFile) noexcept;
    void markFinished (size_t file) noexcept;

    struct Snapshot
    {
        double fraction = 0.0;
        int filesDone = 0, filesRendering = 0, filesTotal = 0;
    };

    Snapshot snapshot() const noexcept;

private:
    enum class State
    {
        waiting,
        rendering,
        finished
    };

    std::vector<double> weights;
    double totalWeight = 0.0;
    std::vector<std::atomic<double>> fractions;
    std::vector<std::atomic<State>> states;
};

/** A one-line progress bar on stderr, redrawn in place at most ten times a
    second. It draws nothing unless it is enabled, which the caller does only
    when stderr is a terminal, so logs and pipes stay clean. */
class ProgressBar
{
public:
    ProgressBar (bool enabled, const juce::String& label);
    ~ProgressBar();

    void update (const RenderProgress& progress);
    void update (const BatchProgress::Snapshot& batch);

    /** Clears the line, so that what follows starts on a clean one. */
    void finish();

    /** The text of the bar for a state of the render, without the line
        control characters. */
    static juce::String describe (const juce::String& label, const RenderProgress& progress, int barWidth);

    /** The same for a whole batch: its files and how many are done. */
    static juce::String describe (const BatchProgress::Snapshot& batch, int barWidth);

private:
    void show (const juce::String& text, bool complete);

    bool enabled;
    juce::String label;
    juce::uint32 lastDrawMs = 0;
    bool drawn = false, drawnComplete = false;
};

/** True when stderr is a terminal. */
bool stderrIsTerminal();
} // namespace fernwell::render
