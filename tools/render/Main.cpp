// fernwell-render: runs the Fernwell processor over audio files offline.
// The steps live in their own files; this one orders them and turns their
// problems into messages and exit codes.

#include "AudioFileOutput.h"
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
#include <variant>

namespace fernwell::render
{
namespace
{
// Used both to prepare the processor and to render, so that the block size announced is the one
// rendered with.
constexpr int hostBlockSize = 512;

// Messages go to stderr, which leaves stdout to the results: summaries, preset names, help and
// version text.
void printError (const juce::String& message)
{
    std::fprintf (stderr, "fernwell-render: %s\n", message.toRawUTF8());
    std::fflush (stderr);
}

// The quiet option silences notes only; errors still reach printError directly.
void printNote (const Options& options, const juce::String& message)
{
    if (! options.quiet)
        printError ("note: " + message);
}

/** The input's decoder, or why there is none. */
std::variant<std::unique_ptr<juce::AudioFormatReader>, Problem> openInput (juce::AudioFormatManager& formats,
                                                                         const juce::File& file)
{
    // The format manager hands over ownership of the reader, or null when none of its formats can
    // read the file.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return failureProblem ("cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file, or damaged");

    // An empty file passes, but zero channels or a zero rate may not: appendMono divides by the
    // channel count and printSummary by the sample rate.
    if (reader->numChannels == 0 || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return failureProblem ("cannot read " + file.getFullPathName() + ": the file has no channels or no sample rate");

    return reader;
}

/** Sets up a fresh processor with the preset and the --set values, so every
    file of a batch renders exactly as it would on its own. */
std::variant<std::unique_ptr<FernwellAudioProcessor>, Problem> makeProcessor (const Options& options,
                                                                            const juce::File& workingDirectory)
{
    // The order sets precedence: a preset file is loaded over a named preset, and the single
    // settings are applied last, so they win over both.
    auto processor = std::make_unique<FernwellAudioProcessor>();

    if (options.presetName.isNotEmpty())
        if (auto problem = loadNamedPreset (processor->presetManager, options.presetName))
            return *problem;

    if (options.presetFile.isNotEmpty())
        if (auto problem = loadPresetFile (processor->presetManager, workingDirectory.getChildFile (options.presetFile)))
            return *problem;

    auto settings = resolveSettings (*processor, options.settings);

    // All settings are resolved before one is applied, so a bad value ends here without a
    // half-applied set.
    if (auto* problem = std::get_if<Problem> (&settings))
        return *problem;

    applySettings (std::get<std::vector<ResolvedSetting>> (settings));
    return processor;
}

/** Adds one block to a mono mix kept for the plot. */
void appendMono (std::vector<float>& mix, const juce::AudioBuffer<float>& block)
{
    // The mix is the average of the channels, so it cannot exceed the loudest of them: 0.5 and
    // -0.1 give 0.2. The vector grows by one float for each sample frame, which holds the whole
    // length in memory while plotting.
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

// A planned job together with the bit depth that prepareJobs settled for it.
struct PreparedJob
{
    RenderJob job;
    int bits = 24;
};

void printSummary (const PreparedJob& prepared, const RenderResult& result, double sampleRate, int numChannels)
{
    // Gives seconds with two decimals: 66150 samples at 44100 Hz print as 1.50.
    const auto seconds = [sampleRate] (juce::int64 samples) { return juce::String ((double) samples / sampleRate, 2); };
    // The raw UTF-8 pointers refer to temporary strings, which live until the end of this
    // statement; storing the pointers first would leave them dangling.
    std::printf ("wrote %s: %s s + %s s tail, %d Hz, %d channel%s, %d-bit%s %s\n",
                 prepared.job.output.getFullPathName().toRawUTF8(), seconds (result.inputSamples).toRawUTF8(),
                 seconds (result.tailSamples).toRawUTF8(), juce::roundToInt (sampleRate), numChannels,
                 numChannels == 1 ? "" : "s", prepared.bits, prepared.bits == 32 ? " float" : "",
                 formatName (prepared.job.format).toRawUTF8());
    std::fflush (stdout);
}

// Renders one file from start to end, prints its own messages and returns the exit code. Nothing
// carries over between jobs: reader, processor and output are all local. Each step returns at the
// first problem, and the output is committed only after the render has finished without an
// interrupt.
int renderJob (const Options& options, const PreparedJob& prepared, juce::AudioFormatManager& formats,
               const juce::File& workingDirectory)
{
    const auto& job = prepared.job;
    // The file is opened afresh because prepareJobs keeps no readers; it may have changed since
    // that check, so the same tests run again.
    auto opened = openInput (formats, job.input);

    if (auto* problem = std::get_if<Problem> (&opened))
    {
        printError (problem->message);
        return problem->exitCode;
    }

    auto reader = std::move (std::get<std::unique_ptr<juce::AudioFormatReader>> (opened));
    auto made = makeProcessor (options, workingDirectory);

    if (auto* problem = std::get_if<Problem> (&made))
    {
        printError (problem->message);
        return problem->exitCode;
    }

    auto processor = std::move (std::get<std::unique_ptr<FernwellAudioProcessor>> (made));
    const int numChannels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;

    // Preparing comes before the output is opened, so a channel count or rate that is refused here
    // ends the job before any output is started.
    if (auto problem = prepareProcessor (*processor, numChannels, sampleRate, hostBlockSize))
    {
        printError (problem->message);
        return problem->exitCode;
    }

    AudioFileOutput output (job.output, job.format, sampleRate, numChannels, prepared.bits);

    if (auto problem = output.open())
    {
        printError (problem->message);
        return problem->exitCode;
    }

    const bool plotting = options.plotFile.isNotEmpty();
    PlotData plot;
    ProgressBar progressBar (! options.quiet && stderrIsTerminal(), job.input.getFileName());

    // The callbacks hold references to locals of this function, so they must not be used after it
    // returns.
    RenderCallbacks callbacks;
    callbacks.writeOutput = [&output] (const juce::AudioBuffer<float>& block) { return output.write (block); };
    callbacks.progress = [&progressBar] (const RenderProgress& progress) { progressBar.update (progress); };
    callbacks.shouldStop = [] { return interruptRequested(); };

    // Without a plot the observers stay unset, and no mono copy of the audio is collected.
    if (plotting)
    {
        callbacks.observeInput = [&plot] (const juce::AudioBuffer<float>& block) { appendMono (plot.input, block); };
        callbacks.observeOutput = [&plot] (const juce::AudioBuffer<float>& block) { appendMono (plot.output, block); };
    }

    RenderSettings settings;
    settings.blockSize = hostBlockSize;
    settings.fixedTailSeconds = options.tailSeconds;

    const auto rendered = render (*processor, *reader, settings, callbacks);
    // The bar is finished and the processor released before the outcome is examined, so this
    // happens on failure and interrupt too, and messages come after the bar.
    progressBar.finish();
    processor->releaseResources();

    if (auto* problem = std::get_if<Problem> (&rendered))
    {
        printError (problem->message);
        return problem->exitCode;
    }

    const auto& result = std::get<RenderResult> (rendered);

    // The flag is read again because a signal can arrive after the render loop's last poll. This
    // is the last point at which the output can still be abandoned.
    if (result.stopped || interruptRequested())
    {
        printError ("interrupted; " + job.output.getFileName() + " was not written");
        return exitInterrupted;
    }

    // From here on the output stays: a later interrupt or plot failure returns its own exit code
    // although the audio has been written.
    if (auto problem = output.commit())
    {
        printError (problem->message);
        return problem->exitCode;
    }

    if (plotting)
    {
        plot.inputName = job.input.getFileName();
        plot.outputName = job.output.getFileName();
        const auto preset = processor->presetManager.getCurrentPreset();
        // The preset is named only when it is not "Default"; otherwise the line holds just the
        // parameters.
        plot.settingsLine = (preset != "Default" ? "Preset " + preset + ":  " : juce::String())
                            + describeParameters (*processor);
        plot.sampleRate = sampleRate;

        // Catches a signal that came during or after the commit, before the plot is started.
        if (interruptRequested())
        {
            printError ("interrupted; " + job.output.getFileName() + " was written, the plot was not");
            return exitInterrupted;
        }

        if (auto problem = writePlot (plot, workingDirectory.getChildFile (options.plotFile)))
        {
            printError (problem->message);
            return problem->exitCode;
        }
    }

    if (! options.quiet)
        printSummary (prepared, result, sampleRate, numChannels);

    return exitOk;
}

// Prints one bare name to a line, without the program's prefix, so that the list can be piped into
// other tools.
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
        // The reader serves only for the checks and is closed at the end of each pass, so a long
        // batch does not hold all its inputs open.
        auto opened = openInput (formats, job.input);

        if (auto* problem = std::get_if<Problem> (&opened))
            return *problem;

        const auto& reader = std::get<std::unique_ptr<juce::AudioFormatReader>> (opened);
        const int inputBits = (int) reader->bitsPerSample;
        const auto choice = chooseBitDepth (job.format, inputBits, options.bits);

        if (auto* problem = std::get_if<Problem> (&choice))
            return *problem;

        const auto& bits = std::get<BitDepthChoice> (choice);

        // A changed bit depth is worth a note but does not refuse the batch; only a Problem does.
        if (bits.differsFromInput)
            printNote (options, "a " + formatName (job.format) + " file cannot hold the " + juce::String (inputBits)
                                    + "-bit samples of " + job.input.getFileName() + "; writing "
                                    + juce::String (bits.bits) + "-bit");

        prepared.push_back ({ job, bits.bits });
    }

    return prepared;
}

// Takes the decoded arguments through parsing, planning, checking and rendering, and returns the
// process's exit code. Each stage prints its problem and stops the run, so rendering starts only
// once the whole batch has passed.
int run (const juce::StringArray& arguments)
{
    const auto parsed = parseCommandLine (arguments);
    const auto& options = parsed.options;

    // Help and version are answered before the parse problem is looked at, so they work even
    // beside a faulty argument.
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

    // Files are rendered one after another in the planned order. The first failure ends the batch
    // with that job's code; outputs already committed by earlier jobs remain.
    for (const auto& job : std::get<std::vector<PreparedJob>> (prepared))
    {
        // Covers a signal that arrived during the checks or between two files, before the next job
        // opens anything.
        if (interruptRequested())
        {
            printError ("interrupted before " + job.job.input.getFileName() + "; it and the files after it were not rendered");
            return exitInterrupted;
        }

        if (const int code = renderJob (options, job, formats, workingDirectory); code != exitOk)
            return code;
    }

    return exitOk;
}
} // namespace
} // namespace fernwell::render

int main (int argc, char* argv[])
{
    // Parameters and the value tree post their notifications through the
    // message manager, so it must exist; it opens no window and needs no
    // display.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Installed before any work starts, so that a first signal during parsing or checking raises
    // the flag instead of killing the process.
    fernwell::render::installInterruptHandlers();

    juce::StringArray arguments;

    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return fernwell::render::run (arguments);
}
