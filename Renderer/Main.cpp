// SPDX-License-Identifier: AGPL-3.0-or-later
// fernwell-render: runs the Fernwell processor over audio files offline.
// The steps live in their own files; this one orders them and turns their
// problems into messages and exit codes.

#include "AudioFileInput.h"
#include "AudioFileOutput.h"
#include "BatchScheduler.h"
#include "CommandLine.h"
#include "Interrupt.h"
#include "ParameterSettings.h"
#include "Plot.h"
#include "PresetSelection.h"
#include "ProgressBar.h"
#include "RenderJobs.h"
#include "Renderer.h"

#include "PluginProcessor.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <variant>

namespace fernwell::render
{
namespace
{
constexpr int hostBlockSize = 512;

void printError (const juce::String& message)
{
    std::fprintf (stderr, "fernwell-render: %s\n", message.toRawUTF8());
    std::fflush (stderr);
}

void printNote (const Options& options, const juce::String& message)
{
    if (! options.quiet)
        printError ("note: " + message);
}

/** Sets up a fresh processor with the preset and the --set values, so every
    file of a batch renders exactly as it would on its own. */
std::variant<std::unique_ptr<FernwellAudioProcessor>, Problem> makeProcessor (const Options& options,
                                                                              const juce::File& workingDirectory)
{
    auto processor = std::make_unique<FernwellAudioProcessor>();

    if (options.presetName.isNotEmpty())
        if (auto problem = loadNamedPreset (processor->presetManager, options.presetName))
            return *problem;

    if (options.presetFile.isNotEmpty())
        if (auto problem = loadPresetFile (processor->presetManager, workingDirectory.getChildFile (options.presetFile)))
            return *problem;

    auto settings = resolveSettings (*processor, options.settings);

    if (auto* problem = std::get_if<Problem> (&settings))
        return *problem;

    applySettings (std::get<std::vector<ResolvedSetting>> (settings));
    return processor;
}

/** Adds one block to a mono mix kept for the plot. */
void appendMono (std::vector<float>& mix, const juce::AudioBuffer<float>& block)
{
    const int numChannels = block.getNumChannels();
    const auto gain = 1.0f / (float) numChannels;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        float sum = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            sum += block.getSample (ch, i);

        mix.push_back (sum * gain);
    }
}

struct PreparedJob
{
    RenderJob job;
    int bits = 24;
    double seconds = 0.0; // the input's length plus a fixed tail: its share of a batch's work
};

JobOutcome failed (const Problem& problem)
{
    return { problem.exitCode, problem.message, {} };
}

juce::String describeWrittenFile (const PreparedJob& prepared, const RenderResult& result, double sampleRate, int numChannels)
{
    const auto seconds = [sampleRate] (juce::int64 samples) { return juce::String ((double) samples / sampleRate, 2); };
    return "wrote " + prepared.job.output.getFullPathName() + ": " + seconds (result.inputSamples) + " s + "
           + seconds (result.tailSamples) + " s tail, " + juce::String (juce::roundToInt (sampleRate)) + " Hz, "
           + juce::String (numChannels) + " channel" + (numChannels == 1 ? "" : "s") + ", "
           + juce::String (prepared.bits) + "-bit" + (prepared.bits == 32 ? " float " : " ")
           + formatName (prepared.job.format);
}

void printOutcome (const Options& options, const JobOutcome& outcome)
{
    if (outcome.error.isNotEmpty())
        printError (outcome.error);

    if (outcome.summary.isNotEmpty() && ! options.quiet)
    {
        std::printf ("%s\n", outcome.summary.toRawUTF8());
        std::fflush (stdout);
    }
}

/** Sets up the processor for one job: makeProcessor, possibly with the
    console held while the preset manager logs. */
using ProcessorMaker = std::function<std::variant<std::unique_ptr<FernwellAudioProcessor>, Problem>()>;

/** Renders one job from start to end with a processor of its own, so that
    it renders the same on any thread and beside any other job. */
JobOutcome renderJob (const Options& options, const PreparedJob& prepared, juce::AudioFormatManager& formats,
                      const juce::File& workingDirectory, const ProcessorMaker& createProcessor,
                      const std::function<void (const RenderProgress&)>& onProgress)
{
    const auto& job = prepared.job;
    auto opened = openInput (formats, job.input);

    if (auto* problem = std::get_if<Problem> (&opened))
        return failed (*problem);

    auto reader = std::move (std::get<std::unique_ptr<juce::AudioFormatReader>> (opened));
    auto made = createProcessor();

    if (auto* problem = std::get_if<Problem> (&made))
        return failed (*problem);

    auto processor = std::move (std::get<std::unique_ptr<FernwellAudioProcessor>> (made));
    const int numChannels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;

    if (auto problem = prepareProcessor (*processor, numChannels, sampleRate, hostBlockSize))
        return failed (*problem);

    AudioFileOutput output (job.output, job.format, sampleRate, numChannels, prepared.bits);

    if (auto problem = output.open())
        return failed (*problem);

    const bool plotting = options.plotFile.isNotEmpty();
    PlotData plot;

    RenderCallbacks callbacks;
    callbacks.writeOutput = [&output] (const juce::AudioBuffer<float>& block) { return output.write (block); };
    callbacks.progress = onProgress;
    callbacks.shouldStop = [] { return interruptRequested(); };

    if (plotting)
    {
        callbacks.observeInput = [&plot] (const juce::AudioBuffer<float>& block) { appendMono (plot.input, block); };
        callbacks.observeOutput = [&plot] (const juce::AudioBuffer<float>& block) { appendMono (plot.output, block); };
    }

    RenderSettings settings;
    settings.blockSize = hostBlockSize;
    settings.fixedTailSeconds = options.tailSeconds;

    const auto rendered = render (*processor, *reader, settings, callbacks);
    processor->releaseResources();

    if (auto* problem = std::get_if<Problem> (&rendered))
        return failed (*problem);

    const auto& result = std::get<RenderResult> (rendered);

    if (result.stopped || interruptRequested())
        return { exitInterrupted, "interrupted; " + job.output.getFileName() + " was not written", {} };

    if (auto problem = output.commit())
        return failed (*problem);

    if (plotting)
    {
        plot.inputName = job.input.getFileName();
        plot.outputName = job.output.getFileName();
        const auto preset = processor->presetManager.getCurrentPreset();
        plot.settingsLine = (preset != "Default" ? "Preset " + preset + ":  " : juce::String())
                            + describeParameters (*processor);
        plot.sampleRate = sampleRate;

        if (interruptRequested())
            return { exitInterrupted, "interrupted; " + job.output.getFileName() + " was written, the plot was not", {} };

        if (auto problem = writePlot (plot, workingDirectory.getChildFile (options.plotFile)))
            return failed (*problem);
    }

    return { exitOk, {}, describeWrittenFile (prepared, result, sampleRate, numChannels) };
}

int listPresets()
{
    FernwellAudioProcessor processor;

    for (const auto& name : processor.presetManager.getPresetList())
        std::printf ("%s\n", name.toRawUTF8());

    std::fflush (stdout);
    return exitOk;
}

/** Checks every input and the bit depth of every output before anything is
    rendered, so that a batch is refused as a whole rather than half done. */
std::variant<std::vector<PreparedJob>, Problem> prepareJobs (const Options& options, const std::vector<RenderJob>& jobs,
                                                             juce::AudioFormatManager& formats)
{
    std::vector<PreparedJob> prepared;

    for (const auto& job : jobs)
    {
        auto opened = openInput (formats, job.input);

        if (auto* problem = std::get_if<Problem> (&opened))
            return *problem;

        const auto& reader = std::get<std::unique_ptr<juce::AudioFormatReader>> (opened);
        const int inputBits = (int) reader->bitsPerSample;
        const auto choice = chooseBitDepth (job.format, inputBits, options.bits);

        if (auto* problem = std::get_if<Problem> (&choice))
            return *problem;

        const auto& bits = std::get<BitDepthChoice> (choice);

        if (bits.differsFromInput)
            printNote (options, "a " + formatName (job.format) + " file cannot hold the " + juce::String (inputBits)
                                    + "-bit samples of " + job.input.getFileName() + "; writing "
                                    + juce::String (bits.bits) + "-bit");

        const auto seconds = (double) reader->lengthInSamples / reader->sampleRate + options.tailSeconds.value_or (0.0);
        prepared.push_back ({ job, bits.bits, seconds });
    }

    return prepared;
}

/** Renders a batch on up to --jobs threads, each job with its own
    processor, reader and output; this thread only draws the whole batch's
    progress and prints the jobs' lines (runBatch says in what order, and
    what a failure or an interrupt stops). */
int renderBatch (const Options& options, const std::vector<PreparedJob>& jobs, const juce::File& workingDirectory)
{
    std::vector<double> weights;

    for (const auto& job : jobs)
        weights.push_back (job.seconds);

    BatchProgress progress (weights);

    // The preset manager logs to stderr while a processor is set up; with a
    // progress bar drawn, the lock keeps those lines off the bar's line.
    const bool drawProgress = ! options.quiet && stderrIsTerminal();
    std::mutex consoleLock;
    ProgressBar progressBar (drawProgress, {});

    const ProcessorMaker createProcessor = [&] {
        if (! drawProgress)
            return makeProcessor (options, workingDirectory);

        const std::scoped_lock lock (consoleLock);
        std::fputs ("\r\033[K", stderr);
        std::fflush (stderr);
        return makeProcessor (options, workingDirectory);
    };

    BatchWork work;

    work.runJob = [&] (size_t index) {
        // The format manager's list is not meant to be shared between threads.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        auto outcome = renderJob (options, jobs[index], formats, workingDirectory, createProcessor,
                                  [&progress, index] (const RenderProgress& p) { progress.update (index, p.fractionDone()); });
        progress.markFinished (index);
        return outcome;
    };

    work.shouldStop = [] { return interruptRequested(); };

    work.report = [&] (const std::vector<JobOutcome>& ready) {
        const std::scoped_lock lock (consoleLock);

        if (! ready.empty())
            progressBar.finish();

        for (const auto& outcome : ready)
            printOutcome (options, outcome);

        progressBar.update (progress.snapshot());
    };

    const auto result = runBatch (jobs.size(), options.jobCount(), work);
    progressBar.finish();

    // Jobs start in input order, so the ones an interrupt kept from starting
    // are the last ones.
    if (result.numReported < jobs.size() && interruptRequested())
    {
        printError ("interrupted before " + jobs[result.numReported].job.input.getFileName()
                    + "; it and the files after it were not rendered");
        return result.exitCode == exitOk ? exitInterrupted : result.exitCode;
    }

    return result.exitCode;
}

int run (const juce::StringArray& arguments)
{
    const auto parsed = parseCommandLine (arguments);
    const auto& options = parsed.options;

    if (options.help)
    {
        std::fputs (helpText().toRawUTF8(), stdout);
        return exitOk;
    }

    if (options.version)
    {
        std::fputs (versionText().toRawUTF8(), stdout);
        return exitOk;
    }

    if (parsed.problem.has_value())
    {
        printError (parsed.problem->message);
        return parsed.problem->exitCode;
    }

    if (options.listPresets)
        return listPresets();

    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto planned = planJobs (options, workingDirectory);

    if (auto* problem = std::get_if<Problem> (&planned))
    {
        printError (problem->message);
        return problem->exitCode;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto prepared = prepareJobs (options, std::get<std::vector<RenderJob>> (planned), formats);

    if (auto* problem = std::get_if<Problem> (&prepared))
    {
        printError (problem->message);
        return problem->exitCode;
    }

    const auto& jobs = std::get<std::vector<PreparedJob>> (prepared);

    if (options.isBatch())
        return renderBatch (options, jobs, workingDirectory);

    if (interruptRequested())
    {
        printError ("interrupted before " + jobs.front().job.input.getFileName() + "; it and the files after it were not rendered");
        return exitInterrupted;
    }

    JobOutcome outcome;

    {
        ProgressBar progressBar (! options.quiet && stderrIsTerminal(), jobs.front().job.input.getFileName());
        outcome = renderJob (
            options, jobs.front(), formats, workingDirectory,
            [&] { return makeProcessor (options, workingDirectory); },
            [&progressBar] (const RenderProgress& progress) { progressBar.update (progress); });
    }

    printOutcome (options, outcome);
    return outcome.exitCode;
}
} // namespace
} // namespace fernwell::render

int main (int argc, char* argv[])
{
    // Parameters and the value tree post their notifications through the
    // message manager, so it must exist; it opens no window and needs no
    // display.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    fernwell::render::installInterruptHandlers();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return fernwell::render::run (arguments);
}
