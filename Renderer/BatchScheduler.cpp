// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BatchScheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace fernwell::render
{
namespace
{
/** The jobs' outcomes as they arrive, and the workers still running. */
class OutcomeBoard
{
public:
    OutcomeBoard (size_t numJobs, int numWorkers) : outcomes (numJobs), workersRunning (numWorkers) {}

    void post (size_t index, JobOutcome outcome)
    {
        const std::scoped_lock lock (mutex);
        outcomes[index] = std::move (outcome);
        changed.notify_all();
    }

    void workerDone()
    {
        const std::scoped_lock lock (mutex);
        --workersRunning;
        changed.notify_all();
    }

    /** Waits up to the interval for the next outcome in order, or for the
        last worker to end, and hands over the outcomes ready in order.
        False once every worker has ended and nothing more can arrive. */
    bool takeReady (std::vector<JobOutcome>& ready, std::chrono::milliseconds interval)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, interval, [this] { return workersRunning == 0 || nextIsReady(); });
        const bool running = workersRunning > 0;

        for (; nextIsReady(); ++taken)
            ready.push_back (std::move (*outcomes[taken]));

        return running;
    }

    size_t numTaken() const { return taken; }

private:
    bool nextIsReady() const { return taken < outcomes.size() && outcomes[taken].has_value(); }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<JobOutcome>> outcomes;
    int workersRunning;
    size_t taken = 0; // only the reporting thread moves it
};

// Often enough for a progress bar to move smoothly.
constexpr std::chrono::milliseconds reportInterval { 100 };
} // namespace

BatchResult runBatch (size_t numJobs, int numThreads, const BatchWork& work)
{
    if (numJobs == 0)
        return {};

    const int numWorkers = juce::jlimit (1, (int) numJobs, numThreads);
    OutcomeBoard board (numJobs, numWorkers);
    std::atomic<size_t> nextJob { 0 };
    std::atomic<bool> anyFailed { false };

    auto worker = [&] {
        while (! anyFailed.load() && ! work.shouldStop())
        {
            const auto index = nextJob.fetch_add (1);

            if (index >= numJobs)
                break;

            auto outcome = work.runJob (index);

            if (outcome.exitCode != exitOk)
                anyFailed.store (true);

            board.post (index, std::move (outcome));
        }

        board.workerDone();
    };

    std::vector<std::thread> workers;

    for (int i = 0; i < numWorkers; ++i)
        workers.emplace_back (worker);

    BatchResult result;

    for (bool running = true; running;)
    {
        std::vector<JobOutcome> ready;
        running = board.takeReady (ready, reportInterval);

        for (const auto& outcome : ready)
            if (result.exitCode == exitOk)
                result.exitCode = outcome.exitCode;

        work.report (ready);
    }

    for (auto& thread : workers)
        thread.join();

    result.numReported = board.numTaken();
    return result;
}
} // namespace fernwell::render
