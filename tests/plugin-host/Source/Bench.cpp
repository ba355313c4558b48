// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Bench.h"

#include "PluginLoader.h"
#include "ProcessProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace plughost
{

namespace
{
void printLine (const juce::String& text)
{
    std::printf ("%s\n", text.toRawUTF8());
    // Piped output is buffered in large pieces; without the flush, lines printed before a plug-in
    // crashed would be lost.
    std::fflush (stdout);
}

// Returns the exit code, so a command can report and leave in one statement. Errors go to stderr
// and stay out of the results on stdout.
int failWith (const juce::String& text)
{
    std::fprintf (stderr, "bench: %s\n", text.toRawUTF8());
    return 1;
}

// Only hosted parameters carry an ID; for others this is empty, and findParameter can then match
// by name alone.
juce::String idOf (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}

// Hosts name parameters differently: VST3 by a number, LV2 by a URI or a
// port symbol. A setting matches the name, the ID, or the ID's last part.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& key)
{
    // The first parameter that matches in any of the four ways wins, so the plug-in's own order
    // decides between two candidates. Case is ignored: the key "wet" finds an ID that ends in
    // ":WET" or "#WET".
    for (auto* parameter : plugin.getParameters())
    {
        const auto id = idOf (*parameter);

        if (parameter->getName (256).equalsIgnoreCase (key) || id.equalsIgnoreCase (key)
            || id.fromLastOccurrenceOf (":", false, false).equalsIgnoreCase (key)
            || id.fromLastOccurrenceOf ("#", false, false).equalsIgnoreCase (key))
            return parameter;
    }

    return nullptr;
}

bool readInput (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }

    // The buffer is stereo whatever the file holds. For a mono file the last argument of read is
    // false, and JUCE then copies the one channel to both sides.
    audio.setSize (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, reader->numChannels > 1);
    sampleRate = reader->sampleRate;
    return true;
}

void makeNoise (juce::AudioBuffer<float>& audio, double sampleRate, double seconds)
{
    audio.setSize (2, (int) std::lround (sampleRate * seconds));
    // The fixed seed makes runs comparable: the same rate and length give the same samples. Values
    // are spread evenly within 0.25 either side of zero, so the RMS comes out near 0.144. The left
    // channel is drawn in full before the right, so the two differ.
    juce::Random random (2024);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
}

/** A stretch of the input whose CPU time is reported on its own, as whole
    blocks: those starting at or after `from` and ending by `to`. */
struct Span
{
    juce::String text;
    double from = 0.0, to = 0.0;
    // A half-open range of block numbers: endBlock is the first block after the span. Both are set
    // by processAll, since they depend on the sample rate and block size.
    int firstBlock = 0, endBlock = 0;
    // cpuStart is the clock reading at the span's first block; cpuSeconds is the difference taken
    // after its last one.
    double cpuStart = 0.0, cpuSeconds = 0.0;
};

// Reads "FROM:TO", so "1:2.5" becomes 1.0 and 2.5. Text that is not a number reads as 0, which
// makes ":5" the first five seconds. An empty, reversed or negative span is refused.
bool parseSpan (const juce::String& text, Span& span)
{
    if (! text.containsChar (':'))
        return false;

    span.text = text;
    span.from = text.upToFirstOccurrenceOf (":", false, false).getDoubleValue();
    span.to = text.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    return span.to > span.from && span.from >= 0.0;
}

double rms (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);

    // The mean runs over all channels together. An empty buffer divides 0 by 1 and gives 0.
    return std::sqrt (sum / juce::jmax (1, audio.getNumChannels() * audio.getNumSamples()));
}

// What the command line asked for. The spans serve as results too: processAll fills in their block
// ranges and CPU times, and printResults reads them back.
struct BenchOptions
{
    juce::String pluginName;
    juce::StringArray settings; // "KEY=VALUE", in the order given
    juce::File input;           // none: generated noise
    double seconds = 60.0;
    int blockSize = 256;
    std::vector<Span> spans;
};

bool parseArguments (const juce::StringArray& arguments, BenchOptions& options, juce::String& error)
{
    if (arguments.isEmpty())
    {
        error = "which plug-in? (a .vst3 or .lv2 bundle, or an LV2 URI)";
        return false;
    }

    options.pluginName = arguments[0];

    for (int i = 1; i < arguments.size(); ++i)
    {
        // The named options come first and take the following argument with them, so an input path
        // that contains "=" is not mistaken for a setting. A relative path is resolved against the
        // working directory, an absolute one is used as it is. An unknown option that contains "="
        // passes as a setting here and is turned down by applySettings.
        if (arguments[i] == "--input")
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[++i]);
        else if (arguments[i] == "--seconds")
            options.seconds = arguments[++i].getDoubleValue();
        else if (arguments[i] == "--block")
            options.blockSize = arguments[++i].getIntValue();
        else if (arguments[i] == "--span")
        {
            Span span;

            if (! parseSpan (arguments[++i], span))
            {
                error = "--span takes FROM:TO in seconds, FROM before TO";
                return false;
            }

            options.spans.push_back (span);
        }
        else if (arguments[i].contains ("="))
            options.settings.add (arguments[i]);
        else
        {
            error = "unknown argument " + arguments[i];
            return false;
        }
    }

    return true;
}

/** The file given with --input, or the generated noise at 48 kHz. */
bool loadSource (const BenchOptions& options, juce::AudioBuffer<float>& source, double& sampleRate, juce::String& error)
{
    // The rate for generated noise; readInput replaces it with the file's own. With a file,
    // --seconds has no effect.
    sampleRate = 48000.0;

    if (options.input != juce::File())
        return readInput (options.input, source, sampleRate, error);

    makeNoise (source, sampleRate, options.seconds);
    return true;
}

// Returns null on failure, for the caller to report error. The order matters: the bus layout has
// to be settled before prepareToPlay, because JUCE plug-ins set up their processing for the layout
// they have then.
std::unique_ptr<juce::AudioPluginInstance> createPrepared (PluginLoader& loader, const BenchOptions& options,
                                                           double sampleRate, juce::String& error)
{
    juce::PluginDescription description;

    if (! loader.describe (options.pluginName, description, error))
        return nullptr;

    auto plugin = loader.create (description, sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return nullptr;

    // Stereo input is asked for only if the plug-in does not have two channels already. A refusal
    // is noted, not fatal: processAll copes with other channel counts.
    if (plugin->getTotalNumInputChannels() != 2 && ! plugin->setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::stereo()))
        printLine ("note: input bus is " + plugin->getChannelLayoutOfBus (true, 0).getDescription());

    printLine ("plugin: " + description.name + " (" + description.pluginFormatName + ", " + description.fileOrIdentifier + ")");

    // Asks for live behaviour, since a plug-in may do more costly work when told it renders
    // offline.
    plugin->setNonRealtime (false);
    plugin->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    plugin->prepareToPlay (sampleRate, options.blockSize);
    return plugin;
}

// After preparing: JUCE's LV2 hosting re-creates the plug-in in prepareToPlay
// from its saved state, which drops values set but not yet delivered.
bool applySettings (juce::AudioPluginInstance& plugin, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& setting : settings)
    {
        // Split at the first "=", so the value itself may contain more of them.
        const auto key = setting.upToFirstOccurrenceOf ("=", false, false);
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false);
        auto* parameter = findParameter (plugin, key);

        if (parameter == nullptr)
        {
            error = "no parameter \"" + key + "\" (see the list command)";
            return false;
        }

        // "WET=norm:0.25" sets the normalised value 0.25 directly, while "WET=25" lets the plug-in
        // interpret the text in its own units. The line printed afterwards shows the value read
        // back from the parameter, not the text given.
        parameter->setValueNotifyingHost (value.startsWith ("norm:") ? value.substring (5).getFloatValue()
                                                                     : parameter->getValueForText (value));
        printLine ("set: " + parameter->getName (64) + " = " + parameter->getCurrentValueAsText());
    }

    return true;
}

struct Timing
{
    double cpuSeconds = 0.0, wallSeconds = 0.0;
};

/** Runs the whole source through the plug-in in blocks into output (its
    first two channels), timing the whole run and each span. */
Timing processAll (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output,
                   double sampleRate, int blockSize, std::vector<Span>& spans)
{
    // At least two channels, because the results are always read as a stereo pair, even from a
    // mono plug-in.
    const auto numChannels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    output.setSize (numChannels, source.getNumSamples());
    output.clear();
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (auto& span : spans)
    {
        // Rounding inwards keeps only blocks that lie wholly within the span. At 48000 Hz with
        // blocks of 256, the span 1:2 runs from block 188 (187.5 rounded up) up to but not
        // including 375: 187 blocks, or 47872 frames. The end is first limited to the source's
        // length, so a shorter last block is left out.
        span.firstBlock = (int) std::ceil (span.from * sampleRate / blockSize);
        span.endBlock = (int) std::floor (juce::jmin (span.to * sampleRate, (double) source.getNumSamples()) / blockSize);
    }

    const auto cpuStart = ProcessProbe::processCpuSeconds();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();

    for (int start = 0; start < source.getNumSamples(); start += blockSize)
    {
        // The clock is read only at span edges: a read costs about as much
        // as a resting plug-in's block.
        const int blockIndex = start / blockSize;

        for (auto& span : spans)
            if (blockIndex == span.firstBlock)
                span.cpuStart = ProcessProbe::processCpuSeconds();

        // The last block may be shorter: 1000 samples in blocks of 256 give three full blocks and
        // one of 232. The view refers to block's memory, which still holds the previous output and
        // so has to be cleared.
        const auto size = juce::jmin (blockSize, source.getNumSamples() - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, size);
        view.clear();

        for (int channel = 0; channel < juce::jmin (2, plugin.getTotalNumInputChannels()); ++channel)
            view.copyFrom (channel, 0, source, channel, start, size);

        plugin.processBlock (view, midi);
        // Events the plug-in wrote would otherwise be its input in the next block.
        midi.clear();

        // With a mono plug-in, both output channels are taken from its channel 0.
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, view, juce::jmin (channel, plugin.getTotalNumOutputChannels() - 1), 0, size);

        for (auto& span : spans)
            if (blockIndex + 1 == span.endBlock)
                span.cpuSeconds = ProcessProbe::processCpuSeconds() - span.cpuStart;
    }

    // The totals include copying audio in and out and reading the clock for spans, not just
    // processBlock.
    return { ProcessProbe::processCpuSeconds() - cpuStart, (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0 };
}

void printResults (const BenchOptions& options, const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& output,
                   double sampleRate, const Timing& timing)
{
    const auto audioSeconds = source.getNumSamples() / sampleRate;
    // Output minus input, sample by sample. It is near zero when the plug-in passes audio through
    // unchanged; latency is not compensated, so a delayed copy still shows a difference.
    juce::AudioBuffer<float> difference (2, source.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
    {
        difference.copyFrom (channel, 0, output, channel, 0, source.getNumSamples());
        difference.addFrom (channel, 0, source, channel, 0, source.getNumSamples(), -1.0f);
    }

    printLine ("input: " + juce::String (audioSeconds, 1) + " s stereo at " + juce::String (sampleRate, 0) + " Hz, "
               + (options.input != juce::File() ? options.input.getFullPathName() : juce::String ("generated noise"))
               + ", blocks of " + juce::String (options.blockSize));
    printLine ("output_rms: " + juce::String (rms (output), 4) + " (input " + juce::String (rms (source), 4)
               + ", output minus input " + juce::String (rms (difference), 4) + ")");
    printLine ("cpu_seconds: " + juce::String (timing.cpuSeconds, 4));
    printLine ("wall_seconds: " + juce::String (timing.wallSeconds, 4));
    // Audio time over CPU time: 60 s processed in 1.5 s gives 40.0. The lower limit avoids
    // dividing by zero when the clock saw no time pass.
    printLine ("realtime_factor: " + juce::String (audioSeconds / juce::jmax (1.0e-9, timing.cpuSeconds), 1));

    // Per span: its CPU time, the audio seconds it covers, and the output's
    // peak there (0 where the plug-in gave exact silence).
    for (const auto& span : options.spans)
    {
        const int first = span.firstBlock * options.blockSize;
        // A span too short to hold a whole block can have its end before its start; it then counts
        // as length 0 with peak 0.
        const int length = juce::jmax (0, span.endBlock - span.firstBlock) * options.blockSize;
        const auto peak = length > 0 ? juce::jmax (output.getMagnitude (0, first, length), output.getMagnitude (1, first, length)) : 0.0f;
        printLine ("span: " + span.text + " cpu_seconds " + juce::String (span.cpuSeconds, 6)
                   + " audio_seconds " + juce::String (length / sampleRate, 4) + " peak " + juce::String (peak, 9));
    }
}
} // namespace

int runBenchCommand (const juce::StringArray& arguments)
{
    BenchOptions options;
    juce::AudioBuffer<float> source, output;
    double sampleRate = 0.0;
    juce::String error;

    // The source is loaded before the plug-in because a file's sample rate is the one the plug-in
    // gets prepared with. The first step to fail leaves its message in error and skips the rest.
    if (! parseArguments (arguments, options, error) || ! loadSource (options, source, sampleRate, error))
        return failWith (error);

    // Declared before the plug-in, so it is destroyed after it.
    PluginLoader loader;
    auto plugin = createPrepared (loader, options, sampleRate, error);

    if (plugin == nullptr || ! applySettings (*plugin, options.settings, error))
        return failWith (error);

    const auto timing = processAll (*plugin, source, output, sampleRate, options.blockSize, options.spans);
    plugin->releaseResources();

    // Printed after releaseResources, from buffers and timings that no longer need the plug-in.
    printResults (options, source, output, sampleRate, timing);
    return 0;
}

int runListCommand (const juce::String& pluginName)
{
    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;

    if (! loader.describe (pluginName, description, error))
        return failWith (error);

    // The rate and block size are only needed to create the instance; no audio is processed, so it
    // is not prepared.
    auto plugin = loader.create (description, 48000.0, 256, error);

    if (plugin == nullptr)
        return failWith (error);

    printLine ("plugin: " + description.name + " (" + description.pluginFormatName + ", " + description.fileOrIdentifier + ")");

    // One line per parameter with its fields separated by tabs. The range is the plug-in's own
    // text for the normalised values 0 and 1, which shows the units that a bench setting without
    // "norm:" is written in.
    for (auto* parameter : plugin->getParameters())
        printLine (juce::String (parameter->getParameterIndex()) + "\t" + parameter->getName (64) + "\tid " + idOf (*parameter)
                   + "\tnow \"" + parameter->getCurrentValueAsText() + "\"\trange \"" + parameter->getText (0.0f, 64)
                   + "\" to \"" + parameter->getText (1.0f, 64) + "\"\tsteps " + juce::String (parameter->getNumSteps()));

    return 0;
}

} // namespace plughost
