// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CommandLine.h"

#include "Interrupt.h"

#include <cmath>

#if JUCE_LINUX
#include <sched.h>
#endif

namespace fernwell::render
{
namespace
{
/** Walks the argument list, handing out option values whether they come as
    "--tail 5" or "--tail=5". */
class ArgumentCursor
{
public:
    // Keeps a reference to the list, which must outlive the cursor.
    explicit ArgumentCursor (const juce::StringArray& args) : arguments (args) {}

    bool atEnd() const noexcept { return index >= arguments.size(); }

    // Steps past the argument it returns; callers check atEnd() first.
    juce::String next() { return arguments[index++]; }

    // An inline value wins even when it is empty, as in "--preset=". Otherwise the next argument
    // is consumed whatever it looks like, so "--tail -5" yields "-5" and "--preset --quiet" takes
    // "--quiet" as the name.
    std::optional<juce::String> valueFor (const std::optional<juce::String>& inlineValue)
    {
        if (inlineValue.has_value())
            return inlineValue;

        if (atEnd())
            return std::nullopt;

        return next();
    }

private:
    const juce::StringArray& arguments;
    int index = 0;
};

// Each name here needs a branch in applyOption. The comparison is case-sensitive.
bool takesValue (const juce::String& option)
{
    static const juce::StringArray withValue { "--set", "--tail", "--bits", "--preset",
                                               "--preset-file", "--plot", "--out-dir", "--jobs" };
    return withValue.contains (option);
}

// Each name here needs a branch in applyFlag, which ignores a name it does not know.
bool isFlag (const juce::String& option)
{
    static const juce::StringArray flags { "--list-presets", "--quiet", "-q", "--help", "-h", "--version" };
    return flags.contains (option);
}

// Checks one value and stores it, or returns the usage problem and leaves the options unchanged. A
// repeated option replaces its earlier value, except --set, which appends so that the settings
// keep their order.
MaybeProblem applyOption (Options& options, const juce::String& option, const juce::String& value)
{
    if (option == "--set")
    {
        // The index is -1 without an '=' and 0 without an ID, and both are refused. "WET=40" gives
        // 3, hence "WET" and "40"; any later '=' stays in the value, and an empty value is let
        // through here.
        const int equals = value.indexOfChar ('=');

        if (equals <= 0)
            return usageProblem ("--set needs ID=VALUE, e.g. --set WET=40 (got \"" + value + "\")");

        options.settings.push_back ({ value.substring (0, equals).trim(), value.substring (equals + 1).trim() });
        return {};
    }

    if (option == "--tail")
    {
        const auto seconds = parseStrictNumber (value);

        if (! seconds.has_value() || *seconds < 0.0)
            return usageProblem ("--tail needs a number of seconds, 0 or more (got \"" + value + "\")");

        options.tailSeconds = *seconds;
        return {};
    }

    if (option == "--bits")
    {
        const auto trimmed = value.trim();

        // Compared as text, so "24.0" and "024" are refused. Whether the output format can hold
        // the depth is left to chooseBitDepth.
        if (trimmed != "16" && trimmed != "24" && trimmed != "32")
            return usageProblem ("--bits must be 16, 24 or 32 (got \"" + value + "\")");

        options.bits = trimmed.getIntValue();
        return {};
    }

    if (option == "--jobs")
    {
        const auto digits = value.trim();
        // The length limit keeps getIntValue from overflowing. Text with a sign, a point or a
        // letter becomes 0 and fails the range check below, as does an empty value; "0004" counts
        // as 4.
        const int count = digits.length() <= 4 && digits.containsOnly ("0123456789") ? digits.getIntValue() : 0;

        // The upper limit is also the number of slots Interrupt.cpp has for pending temporary
        // files, one per thread.
        if (count < 1 || count > maxPendingTemporaryFiles)
            return usageProblem ("--jobs needs a whole number from 1 to " + juce::String (maxPendingTemporaryFiles)
                                 + " (got \"" + value + "\")");

        options.jobs = count;
        return {};
    }

    // The options below are stored as strings whose empty state means "not given". An empty
    // --out-dir, for one, would quietly select single-file mode.
    if (value.isEmpty())
        return usageProblem (option + " needs a non-empty value");

    if (option == "--preset")
    {
        options.presetName = value;
        return {};
    }
    if (option == "--preset-file")
    {
        options.presetFile = value;
        return {};
    }
    if (option == "--out-dir")
    {
        options.outDir = value;
        return {};
    }

    if (option == "--plot")
    {
        if (! value.endsWithIgnoreCase (".png"))
            return usageProblem ("--plot writes a PNG image; give it a file name ending in .png (got \"" + value + "\")");

        options.plotFile = value;
        return {};
    }

    // Reached only when takesValue lists an option that has no branch above. Debug builds stop
    // here; release builds report a usage problem.
    jassertfalse;
    return usageProblem ("unknown option " + option);
}

void applyFlag (Options& options, const juce::String& flag)
{
    if (flag == "--list-presets")
        options.listPresets = true;
    else if (flag == "--quiet" || flag == "-q")
        options.quiet = true;
    else if (flag == "--help" || flag == "-h")
        options.help = true;
    else if (flag == "--version")
        options.version = true;
}

// Judges the options as a whole, so it runs after the last argument. In single-file mode inputs
// still holds OUTPUT as its second entry at this point.
MaybeProblem checkCombination (const Options& options)
{
    // These requests need no files, so missing names or clashing presets do not matter alongside
    // them.
    if (options.help || options.version || options.listPresets)
        return {};

    if (options.presetName.isNotEmpty() && options.presetFile.isNotEmpty())
        return usageProblem ("give either --preset or --preset-file, not both");

    // In batch mode every file name is an input, so one is enough and there is no upper limit.
    if (options.isBatch())
    {
        if (options.inputs.isEmpty())
            return usageProblem ("--out-dir needs at least one INPUT file");

        if (options.plotFile.isNotEmpty())
            return usageProblem ("--plot draws one render; it cannot be combined with --out-dir");

        return {};
    }

    if (options.inputs.size() < 2)
        return usageProblem (options.inputs.isEmpty() ? "missing INPUT and OUTPUT (see --help)"
                                                      : "missing OUTPUT after INPUT (see --help)");

    if (options.inputs.size() > 2)
        return usageProblem ("too many file names; render several files with --out-dir DIR INPUT...");

    return {};
}
} // namespace

int Options::jobCount() const
{
    // Already checked against the allowed range by applyOption.
    if (jobs.has_value())
        return *jobs;

#if JUCE_LINUX
    // The cores this process may run on: fewer than the machine's under
    // taskset or a container's CPU set.
    cpu_set_t allowed;

    // The call fails when the kernel's CPU mask is larger than cpu_set_t, and the count then comes
    // from JUCE below.
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return juce::jlimit (1, maxPendingTemporaryFiles, CPU_COUNT (&allowed));
#endif

    return juce::jlimit (1, maxPendingTemporaryFiles, juce::SystemStats::getNumCpus());
}

std::optional<double> parseStrictNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();

    // Without this check empty text would pass as 0, because strtod would stop at the start, which
    // is also the end.
    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    // For "5s" strtod stops before the "s", so end falls short of the text's end. The finite check
    // refuses "inf" and "nan", which strtod accepts, and "1e999", which overflows to infinity.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Options and file names may come in any order. Parsing stops at the first problem, and the
// options then hold only what was read before it.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;
    ArgumentCursor cursor (arguments);
    bool optionsEnded = false;

    while (! cursor.atEnd())
    {
        const auto argument = cursor.next();

        // A lone "-" counts as a file name, and so does everything after "--", which lets a name
        // start with a dash.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.inputs.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        auto option = argument;
        std::optional<juce::String> inlineValue;

        // Only long options are split, and at the first '=': "--set=WET=40" gives "--set" and
        // "WET=40". Something like "-q=1" stays whole and ends up as an unknown option.
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            option = argument.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
        }

        // A flag with an inline value, such as "--quiet=1", is not accepted here and falls through
        // to the unknown option message.
        if (isFlag (option) && ! inlineValue.has_value())
        {
            applyFlag (options, option);
            continue;
        }

        if (! takesValue (option))
        {
            parsed.problem = usageProblem ("unknown option " + argument + " (see --help)");
            return parsed;
        }

        const auto value = cursor.valueFor (inlineValue);

        // Missing is different from empty: this is the case where the option was the last
        // argument.
        if (! value.has_value())
        {
            parsed.problem = usageProblem (option + " needs a value (see --help)");
            return parsed;
        }

        if (auto problem = applyOption (options, option, *value))
        {
            parsed.problem = problem;
            return parsed;
        }
    }

    parsed.problem = checkCombination (options);

    // Moves OUTPUT out of the inputs: "in.wav out.wav" leaves "in.wav" as the one input. The size
    // is tested again because checkCombination lets --help, --version and --list-presets through
    // with any number of names.
    if (! parsed.problem.has_value() && ! options.isBatch() && options.inputs.size() == 2)
    {
        options.output = options.inputs[1];
        options.inputs.remove (1);
    }

    return parsed;
}

juce::String helpText()
{
    // A raw string, so line breaks and indentation are printed as they stand. Option names, the
    // --jobs range and the bit depths are repeated here by hand and must change together with the
    // parsing code above.
    return R"(fernwell-render: run the Fernwell reverb over an audio file, without a host.

Usage: fernwell-render INPUT OUTPUT [options]
  or:  fernwell-render [options] --out-dir DIR INPUT...
  or:  fernwell-render --list-presets

INPUT is a mono or stereo WAV, AIFF or FLAC file at 8000 to 768000 Hz. It
is rendered at its own sample rate and channel count, in 512-sample blocks as
a host would play it, and the reverb tail is added after its end. OUTPUT's extension picks the format: .wav, .aif,
.aiff or .flac. OUTPUT is written to a temporary file beside it and renamed
when the render succeeded, so a failed or interrupted render never leaves a
half-written file, and an existing OUTPUT stays as it was.

Options:
  --set ID=VALUE      Set a parameter, in its own units. Repeatable; applied
                      after --preset, so it overrides the preset's value.
                        TYPE       Booth, Room, Hall, Spring, Plate, Ambient
                                   (by name, any case, or by index 0-5)
                        CHARACTER  -100 (warm) to 100 (bright)
                        WET, DRY   0 to 100 (percent)
                        DECAY      0.5 to 2.0 (factor)
                        SIZE       0 to 100 (percent)
                        LPFREQ     20 to 400 (low-cut frequency in Hz)
                        LPON       0 or 1 (low cut off or on; also off/on)
  --preset NAME       Load a factory or user preset by name, e.g.
                      --preset "Hall - Cathedral" (see --list-presets).
  --preset-file PATH  Load a preset file from anywhere.
  --list-presets      Print the names of all presets, one a line, and exit.
  --tail SECONDS      Add exactly this much tail after the input. Without it
                      the tail runs until the output has stayed below
                      -90 dBFS for 100 ms, and for at most 10 seconds.
  --bits 16|24|32     Bit depth of OUTPUT; 32 is 32-bit float (WAV only).
                      Default: the input's bit depth, or the nearest one the
                      output format can store.
  --out-dir DIR       Batch mode: render every INPUT into DIR under its own
                      file name (DIR is created if needed). Refused when two
                      inputs share a file name or an output would overwrite
                      an input.
  --jobs N            Batch mode: render up to N files at once, each with a
                      processor of its own (1 to 256; default: one per CPU
                      core). The outputs are the same, byte for byte, as
                      with --jobs 1.
  --plot FILE.png     Also draw the input and output waveforms and
                      spectrograms into a 1600 x 1000 PNG image.
  --quiet, -q         Print nothing but errors (the preset manager's own
                      log lines still appear). Without it, a progress bar
                      is shown when stderr is a terminal (one for the whole
                      batch with --out-dir), and one summary line per
                      rendered file goes to stdout, in the inputs' order.
  --help, -h          Show this text.
  --version           Print the program's version and exit.

Examples:
  fernwell-render samples/dry-voice-clicks.wav wet.wav --preset "Hall - Cathedral"
  fernwell-render in.flac out.wav --set TYPE=plate --set WET=40 --bits 24
  fernwell-render --out-dir rendered --set TYPE=Room *.wav

Presets live in $XDG_DATA_HOME/Fernwell/Presets (Factory and User); every
run writes the factory presets there afresh. Preset loading
logs lines starting with "[PresetManager]" to stderr.

Exit codes:
  0    success
  1    reading, rendering or writing failed (missing, unreadable or damaged
       input, an input shorter than its header says, unreadable or damaged
       preset file, unwritable output folder, disk full...)
  2    usage error (unknown option, parameter or preset, value out of range,
       OUTPUT the same file as INPUT, unsupported format or bit depth, an
       input that is not mono or stereo or not at 8000 to 768000 Hz...)
  130  interrupted by Ctrl-C (SIGINT) or SIGTERM, which end the program
       within a second; no partial file is left
)";
}

juce::String versionText()
{
    // The first literal is wrapped in a juce::String because two plain literals cannot be joined
    // with +.
    return juce::String ("fernwell-render ") + JucePlugin_VersionString + "\n";
}
} // namespace fernwell::render
