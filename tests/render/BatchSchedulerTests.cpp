// SPDX-License-Identifier: AGPL-3.0-or-later
// The batch scheduler on its own, with jobs that only wait for each other:
// the order the user reads the lines in, what a failure and an interrupt
// stop, and which thread prints. The jobs are made to end in a chosen order
// by waiting on one another, never by sleeping.

#include <gtest/gtest.h>

#include "BatchScheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace fernwell::render;

namespace
{
/** Things that happen once each, that other threads can wait for. */
class Happenings
{
public:
    void mark (size_t what)
    {
        const std::scoped_lock lock (mutex);
        order.push_back (what);
        changed.notify_all();
    }

    /** False, and a failure, when it has not happened within ten seconds:
        the test then fails instead of hanging. */
    bool waitFor (size_t what)
    {
        std::unique_lock lock (mutex);
        const auto happened = changed.wait_for (lock, std::chrono::seconds (10), [&] {
            return std::find (order.begin(), order.end(), what) != order.end();
        });

        if (! happened)
            ADD_FAILURE() << "waited in vain for " << what;

        return happened;
    }

    std::vector<size_t> inOrder()
    {
        const std::scoped_lock lock (mutex);
        return order;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<size_t> order;
};

JobOutcome succeeded (size_t index)
{
    return { exitOk, {}, juce::String ((int) index) };
}

JobOutcome failedWith (int exitCode, size_t index)
{
    return { exitCode, "job " + juce::String ((int) index) + " failed", {} };
}

/** What the scheduler reported, as the user would read it, and from where. */
struct Transcript
{
    std::vector<std::string> lines;
    std::set<std::thread::id> reportingThreads;
    int emptyReports = 0;

    std::function<void (const std::vector<JobOutcome>&)> recorder()
    {
        return [this] (const std::vector<JobOutcome>& ready) {
            reportingThreads.insert (std::this_thread::get_id());
            emptyReports += ready.empty() ? 1 : 0;

            for (const auto& outcome : ready)
                lines.push_back (outcome.error.isNotEmpty() ? "error: " + outcome.error.toStdString()
                                                            : outcome.summary.toStdString());
        };
    }
};

BatchWork workOf (
    std::function<JobOutcome (size_t)> runJob, Transcript& transcript,
    std::function<bool()> shouldStop = [] { return false; })
{
    BatchWork work;
    work.runJob = std::move (runJob);
    work.shouldStop = std::move (shouldStop);
    work.report = transcript.recorder();
    return work;
}

using Lines = std::vector<std::string>;
using Indices = std::vector<size_t>;
} // namespace

//==============================================================================
TEST (BatchScheduler, PrintsTheJobsLinesInInputOrderWhateverOrderTheyEndIn)
{
    constexpr size_t numJobs = 4;
    Happenings ended;
    Transcript transcript;

    // All four run at once and each waits for the one after it: the last
    // job ends first.
    const auto result = runBatch (numJobs, (int) numJobs, workOf ([&] (size_t index) {
                                      if (index + 1 < numJobs)
                                          ended.waitFor (index + 1);

                                      ended.mark (index);
                                      return succeeded (index);
                                  },
                                                                  transcript));

    EXPECT_EQ (ended.inOrder(), (Indices { 3, 2, 1, 0 }));
    EXPECT_EQ (transcript.lines, (Lines { "0", "1", "2", "3" }));
    EXPECT_EQ (result.exitCode, exitOk);
    EXPECT_EQ (result.numReported, numJobs);
    EXPECT_EQ (transcript.reportingThreads, std::set<std::thread::id> { std::this_thread::get_id() });
}

TEST (BatchScheduler, AFailedJobInTheMiddleStartsNoMoreJobs)
{
    Happenings started;
    Transcript transcript;

    const auto result = runBatch (5, 1, workOf ([&] (size_t index) {
                                      started.mark (index);
                                      return index == 2 ? failedWith (exitFailure, index) : succeeded (index);
                                  },
                                                transcript));

    EXPECT_EQ (started.inOrder(), (Indices { 0, 1, 2 }));
    EXPECT_EQ (transcript.lines, (Lines { "0", "1", "error: job 2 failed" }));
    EXPECT_EQ (result.exitCode, exitFailure);
    EXPECT_EQ (result.numReported, 3u);
}

TEST (BatchScheduler, AJobStillRunningWhenAnotherFailsFinishesAndIsPrintedFirst)
{
    Happenings started, ended;
    Transcript transcript;

    // Job 0 is still running when job 1 fails, and then fails too: the batch
    // ends with the failure that comes first in input order, not in time.
    const auto result = runBatch (4, 2, workOf ([&] (size_t index) {
                                      started.mark (index);

                                      if (index == 0)
                                          ended.waitFor (1);

                                      ended.mark (index);
                                      return index == 0 ? failedWith (exitFailure, index) : failedWith (exitUsage, index);
                                  },
                                                transcript));

    EXPECT_EQ (ended.inOrder(), (Indices { 1, 0 }));
    EXPECT_EQ (started.inOrder().size(), 2u);
    EXPECT_EQ (transcript.lines, (Lines { "error: job 0 failed", "error: job 1 failed" }));
    EXPECT_EQ (result.exitCode, exitFailure);
    EXPECT_EQ (result.numReported, 2u);
}

TEST (BatchScheduler, AStopStartsNoMoreJobsAndLetsTheRunningOnesFinish)
{
    Happenings started, ended;
    Transcript transcript;
    std::atomic<bool> stopRequested { false };

    // Job 1 asks for the stop as it ends, while job 0 is still running.
    const auto result = runBatch (6, 2, workOf ([&] (size_t index) {
        started.mark (index);

        if (index == 0)
            ended.waitFor (1);

        if (index == 1)
            stopRequested = true;

        ended.mark (index);
        return succeeded (index); }, transcript, [&] { return stopRequested.load(); }));

    auto startedJobs = started.inOrder();
    std::sort (startedJobs.begin(), startedJobs.end());

    EXPECT_EQ (startedJobs, (Indices { 0, 1 }));
    EXPECT_EQ (transcript.lines, (Lines { "0", "1" }));
    EXPECT_EQ (result.exitCode, exitOk);
    EXPECT_EQ (result.numReported, 2u);
}

TEST (BatchScheduler, AStopBeforeTheFirstJobRunsNothing)
{
    Happenings started;
    Transcript transcript;

    const auto result = runBatch (3, 2, workOf ([&] (size_t index) {
        started.mark (index);
        return succeeded (index); }, transcript, [] { return true; }));

    EXPECT_TRUE (started.inOrder().empty());
    EXPECT_TRUE (transcript.lines.empty());
    EXPECT_EQ (result.exitCode, exitOk);
    EXPECT_EQ (result.numReported, 0u);
}

TEST (BatchScheduler, ReportsWhileAJobIsStillRunningSoThatProgressCanBeDrawn)
{
    Transcript transcript;
    std::mutex mutex;
    std::condition_variable reported;
    bool sawReportWhileRunning = false;

    auto work = workOf ([&] (size_t index) {
        std::unique_lock lock (mutex);
        EXPECT_TRUE (reported.wait_for (lock, std::chrono::seconds (10), [&] { return sawReportWhileRunning; }));
        return succeeded (index);
    },
                        transcript);

    work.report = [&, record = transcript.recorder()] (const std::vector<JobOutcome>& ready) {
        record (ready);
        const std::scoped_lock lock (mutex);
        sawReportWhileRunning = true;
        reported.notify_all();
    };

    const auto result = runBatch (1, 1, work);

    EXPECT_GE (transcript.emptyReports, 1);
    EXPECT_EQ (transcript.lines, (Lines { "0" }));
    EXPECT_EQ (result.numReported, 1u);
}
