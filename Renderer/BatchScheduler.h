// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Problem.h"

#include <functional>
#include <vector>

namespace fernwell::render
{
/** How one job ended: its exit code, and the lines it has for the user. */
struct JobOutcome
{
    int exitCode = exitOk;
    juce::String error;   // for stderr, when the job failed
    juce::String summary; // for stdout, when it succeeded
};

/** What a batch does; the scheduler only decides when. */
struct BatchWork
{
    /** Runs the job with this index, on a worker thread. */
    std::function<JobOutcome (size_t index)> runJob;

    /** Asked before each job starts; true starts no more (an interrupt). */
    std::function<bool()> shouldStop;

    /** On the thread that runs the batch, about ten times a second and once
        at the end: the outcomes that have become ready to print, in input
        order and each once, or none. Only this thread prints, so jobs that
        run side by side never print over each other or over a progress bar. */
    std::function<void (const std::vector<JobOutcome>& ready)> report;
};

struct BatchResult
{
    int exitCode = exitOk;  // the first failure's, in input order
    size_t numReported = 0; // the jobs before this one were reported; none after it ran to the end
};

/** Runs the jobs 0 to numJobs - 1 on up to numThreads threads, starting them
    in index order. An outcome is reported once every job before it has been,
    so the user reads the lines in input order whatever order the jobs end in.
    A failed job lets the running ones finish but starts no more, and so does
    shouldStop: the jobs that never started are always the last ones. */
BatchResult runBatch (size_t numJobs, int numThreads, const BatchWork& work);
} // namespace fernwell::render
