// SPDX-License-Identifier: AGPL-3.0-or-later
// The renderer's decisions, checked without running the program: command
// lines, the tail rule, bit depths and sample conversion, parameter values,
// job planning, the spectrogram behind the plot, progress, and the files a
// second interrupt removes.

#include <gtest/gtest.h>

#include "AudioFileOutput.h"
#include "CommandLine.h"
#include "Interrupt.h"
#include "ParameterSettings.h"
#include "Plot.h"
#include "ProgressBar.h"
#include "RenderJobs.h"
#include "Renderer.h"
#include "Spectrogram.h"

#include "PluginProcessor.h"

#include <cmath>
#include <latch>
#include <thread>
#include <vector>

using namespace fernwell::render;

namespace
{
// Takes plain literals so that tests and tables can write a command line as a braced list. An
// empty list gives an empty array, which is how the "nothing" row of the table below is passed on.
juce::StringArray words (const std::vector<const char*>& list)
{
    juce::StringArray result;

    for (auto* word : list)
        result.add (word);

    return result;
}

/** A temporary folder that disappears with the test. */
struct ScratchFolder
{
    // The folder member's initialiser has already chosen the path when this body runs, so there is
    // a name to create. The destructor deletes the tree even when a failed ASSERT leaves the test
    // early, because that is an ordinary return.
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    // Creates the file by default, and then calling it again for the same name overwrites the
    // content with "x". Pass false to get only the path: a test that asks whether a file is gone
    // would otherwise bring it back by asking.
    juce::File file (const juce::String& name, bool create = true) const
    {
        auto f = folder.getChildFile (name);

        if (create)
        {
            // Names may hold folders, as "one/x.wav" does, and these must exist before the file
            // can be written.
            f.getParentDirectory().createDirectory();
            f.replaceWithText ("x");
        }

        return f;
    }

    // A name not yet taken keeps test programs that run after or beside each other out of each
    // other's files, and keeps the destructor from deleting a folder that was there before.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("fernwell-render-test", "", false) };
};
} // namespace

//==============================================================================
struct CommandLineCase
{
    // Only labels the row in failure messages; the parser never sees it.
    const char* what;
    std::vector<const char*> arguments;
    // Empty when the line must be accepted, otherwise the exit code that the refusal must carry.
    std::optional<ExitCode> expectedProblem;
};

// Adds nothing to the base class; it gives TEST_P a suite name and ties the table's row type to
// GetParam().
class CommandLineParsing : public ::testing::TestWithParam<CommandLineCase>
{};

TEST_P (CommandLineParsing, AcceptsOrRefusesAsExpected)
{
    const auto& param = GetParam();
    const auto parsed = parseCommandLine (words (param.arguments));

    if (param.expectedProblem.has_value())
    {
        // This has to be an ASSERT: the lines after it dereference the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE (parsed.problem.has_value()) << param.what;
        EXPECT_EQ (parsed.problem->exitCode, *param.expectedProblem) << param.what;
        EXPECT_TRUE (parsed.problem->message.isNotEmpty());
        EXPECT_FALSE (parsed.problem->message.containsChar ('\n')) << "one-line message: " << param.what;
    }
    else
    {
        // What is streamed after an expectation is evaluated only when the expectation fails, so
        // the message is read only when there is a problem to read it from.
        EXPECT_FALSE (parsed.problem.has_value()) << param.what << ": " << parsed.problem->message;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Table, CommandLineParsing, ::testing::Values (
    CommandLineCase { "input and output", { "in.wav", "out.wav" }, std::nullopt },
    CommandLineCase { "options after the files", { "in.wav", "out.wav", "--set", "WET=40", "--tail", "2" }, std::nullopt },
    CommandLineCase { "option=value form", { "--tail=2", "--bits=16", "in.wav", "out.wav" }, std::nullopt },
    CommandLineCase { "negative value in --set", { "in.wav", "out.wav", "--set", "CHARACTER=-50" }, std::nullopt },
    CommandLineCase { "batch", { "--out-dir", "d", "a.wav", "b.wav", "c.wav" }, std::nullopt },
    CommandLineCase { "list presets alone", { "--list-presets" }, std::nullopt },
    CommandLineCase { "help alone", { "--help" }, std::nullopt },
    CommandLineCase { "version alone", { "--version" }, std::nullopt },
    CommandLineCase { "version given a value", { "--version=2" }, exitUsage },
    CommandLineCase { "file name starting with a dash after --", { "--", "-odd.wav", "out.wav" }, std::nullopt },
    CommandLineCase { "nothing", {}, exitUsage },
    CommandLineCase { "no output", { "in.wav" }, exitUsage },
    CommandLineCase { "three files without --out-dir", { "a.wav", "b.wav", "c.wav" }, exitUsage },
    CommandLineCase { "unknown option", { "in.wav", "out.wav", "--frobnicate" }, exitUsage },
    CommandLineCase { "value missing at the end", { "in.wav", "out.wav", "--tail" }, exitUsage },
    CommandLineCase { "--set without =", { "in.wav", "out.wav", "--set", "WET" }, exitUsage },
    CommandLineCase { "--set without ID", { "in.wav", "out.wav", "--set", "=4" }, exitUsage },
    CommandLineCase { "negative tail", { "in.wav", "out.wav", "--tail", "-1" }, exitUsage },
    CommandLineCase { "tail with a unit", { "in.wav", "out.wav", "--tail", "5s" }, exitUsage },
    CommandLineCase { "bits 20", { "in.wav", "out.wav", "--bits", "20" }, exitUsage },
    CommandLineCase { "bits 8 (not offered)", { "in.wav", "out.wav", "--bits", "8" }, exitUsage },
    CommandLineCase { "plot not png", { "in.wav", "out.wav", "--plot", "p.jpg" }, exitUsage },
    CommandLineCase { "preset and preset file", { "in.wav", "out.wav", "--preset", "A", "--preset-file", "b.json" }, exitUsage },
    CommandLineCase { "batch without inputs", { "--out-dir", "d" }, exitUsage },
    CommandLineCase { "batch with plot", { "--out-dir", "d", "a.wav", "--plot", "p.png" }, exitUsage },
    CommandLineCase { "flag given a value", { "in.wav", "out.wav", "--quiet=yes" }, exitUsage },
    CommandLineCase { "batch on three threads", { "--jobs", "3", "--out-dir", "d", "a.wav", "b.wav" }, std::nullopt },
    CommandLineCase { "jobs at the top of the range", { "--jobs=256", "--out-dir", "d", "a.wav" }, std::nullopt },
    CommandLineCase { "no jobs", { "--jobs", "0", "--out-dir", "d", "a.wav" }, exitUsage },
    CommandLineCase { "negative jobs", { "--jobs", "-2", "--out-dir", "d", "a.wav" }, exitUsage },
    CommandLineCase { "a fraction of a job", { "--jobs", "1.5", "--out-dir", "d", "a.wav" }, exitUsage },
    CommandLineCase { "jobs as a word", { "--jobs", "all", "--out-dir", "d", "a.wav" }, exitUsage },
    CommandLineCase { "more jobs than the renderer tracks", { "--jobs", "257", "--out-dir", "d", "a.wav" }, exitUsage }));
// clang-format on

TEST (CommandLine, KeepsSettingsInOrderAndSplitsAtTheFirstEquals)
{
    // Two settings with awkward spelling: "TYPE = Hall" must lose the spaces round its equals
    // sign, and "WET=4=0" must be cut at the first one, giving the ID WET and the value "4=0". The
    // parser does not judge that value; resolveSettings does so later, when the parameter is
    // known. The short flag -q stands between options that take values, so it must not swallow the
    // "--bits" behind it.
    const auto parsed = parseCommandLine (words ({ "in.wav", "out.flac", "--set", "TYPE = Hall", "--set", "WET=4=0",
                                                   "--tail", "1.5", "-q", "--bits", "16" }));
    ASSERT_FALSE (parsed.problem.has_value());
    const auto& options = parsed.options;

    EXPECT_EQ (options.inputs, words ({ "in.wav" }));
    EXPECT_EQ (options.output, "out.flac");
    ASSERT_EQ (options.settings.size(), 2u);
    EXPECT_EQ (options.settings[0].id, "TYPE");
    EXPECT_EQ (options.settings[0].value, "Hall");
    EXPECT_EQ (options.settings[1].id, "WET");
    EXPECT_EQ (options.settings[1].value, "4=0");
    EXPECT_EQ (options.tailSeconds, 1.5);
    EXPECT_EQ (options.bits, 16);
    EXPECT_TRUE (options.quiet);
    // Without --jobs the option stays empty, and jobCount() picks a number itself. The test can
    // ask only for at least one, as it does not fix what is picked.
    EXPECT_FALSE (options.jobs.has_value());
    EXPECT_GE (options.jobCount(), 1);

    const auto withJobs = parseCommandLine (words ({ "--out-dir", "d", "a.wav", "--jobs", "3" }));
    ASSERT_FALSE (withJobs.problem.has_value());
    EXPECT_EQ (withJobs.options.jobCount(), 3);
}

//==============================================================================
namespace
{
constexpr double testRate = 1000.0; // 1 sample = 1 ms keeps the arithmetic readable

// One sample per value, the same in each channel, so a value's position in the list is its sample
// index.
juce::AudioBuffer<float> levels (std::initializer_list<float> values, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, (int) values.size());
    int i = 0;

    for (auto v : values)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, v);

        ++i;
    }

    return buffer;
}

// A block at one level. The tail tests use 0.5 for loud and 0 for quiet, on either side of their
// threshold of 0.01.
juce::AudioBuffer<float> constant (float value, int numSamples, int channels = 1)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}
} // namespace

TEST (TailDetector, EndsTheTailWhenTheOutputHasStayedQuietForTheHoldTime)
{
    // Threshold -40 dB = 0.01; hold 5 ms = 5 samples; at most 100 ms of tail.
    TailDetector detector (testRate, -40.0, 0.005, 0.1);
    detector.observeInputPart (constant (0.5f, 10));
    EXPECT_FALSE (detector.isFinished());

    // Loud, then quiet from index 3: the run reaches 5 samples at index 7.
    const auto keep = detector.keepFromTailBlock (levels ({ 0.3f, 0.1f, 0.02f, 0.005f, 0.001f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }));
    // The quiet run is kept as well: 3 loud samples and the 5 that prove the silence make 8, and
    // the last 2 of the block are dropped.
    EXPECT_EQ (keep, 8);
    EXPECT_TRUE (detector.isFinished());
    EXPECT_EQ (detector.getTailSamples(), 8);
    // Once finished, the detector stays finished: a loud block after the end does not reopen the
    // tail.
    EXPECT_EQ (detector.keepFromTailBlock (constant (0.5f, 10)), 0);
}

TEST (TailDetector, CountsTheQuietRunAcrossBlocksAndRestartsItOnALoudSample)
{
    // The hold is again 5 samples. The first block brings the run to 3 and the next sample to 4,
    // one short of the end. Then 0.02 sets it back to 0, and the quiet sample after it makes it 1.
    // The third block therefore needs only 4 of its 5 samples to reach 5. A run counted afresh in
    // each block would keep all 5.
    TailDetector detector (testRate, -40.0, 0.005, 0.1);
    detector.observeInputPart (constant (0.5f, 4));

    EXPECT_EQ (detector.keepFromTailBlock (levels ({ 0.0f, 0.0f, 0.0f })), 3);
    EXPECT_EQ (detector.keepFromTailBlock (levels ({ 0.0f, 0.02f, 0.0f })), 3); // run restarts at the loud sample
    EXPECT_FALSE (detector.isFinished());
    EXPECT_EQ (detector.keepFromTailBlock (levels ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f })), 4);
    EXPECT_TRUE (detector.isFinished());
}

TEST (TailDetector, ListensToEveryChannel)
{
    // The hold is 3 samples here. The right channel is loud at index 2, so the run covers indices
    // 3 to 5 and the whole block of 6 is kept. A detector that heard only the left channel would
    // stop after 3.
    TailDetector detector (testRate, -40.0, 0.003, 0.1);
    juce::AudioBuffer<float> block (2, 6);
    block.clear();
    block.setSample (1, 2, 0.5f); // only the right channel still rings

    EXPECT_EQ (detector.keepFromTailBlock (block), 6);
    EXPECT_TRUE (detector.isFinished());
}

TEST (TailDetector, StopsAtTheMaximumLengthWhenTheOutputNeverFallsQuiet)
{
    // The limit cuts inside a block: 10 and 10 samples leave 5 of the 25, so only half of the
    // third block is kept, although it is as loud as the others.
    TailDetector detector (testRate, -40.0, 0.005, 0.025); // 25 samples at most

    EXPECT_EQ (detector.keepFromTailBlock (constant (0.5f, 10)), 10);
    EXPECT_EQ (detector.keepFromTailBlock (constant (0.5f, 10)), 10);
    EXPECT_EQ (detector.keepFromTailBlock (constant (0.5f, 10)), 5);
    EXPECT_TRUE (detector.isFinished());
    EXPECT_EQ (detector.getTailSamples(), 25);
}

TEST (TailDetector, AddsNoTailWhenTheOutputWasAlreadyQuietAtTheInputsEnd)
{
    // Quiet samples at the end of the input count towards the hold: 6 of them exceed the 5 needed,
    // so the detector is finished before the first tail block arrives.
    TailDetector detector (testRate, -40.0, 0.005, 0.1);
    detector.observeInputPart (constant (0.5f, 10));
    detector.observeInputPart (constant (0.0f, 6));

    EXPECT_TRUE (detector.isFinished());
    EXPECT_EQ (detector.keepFromTailBlock (constant (0.0f, 10)), 0);
}

TEST (TailDetector, IgnoresAQuietStretchInTheMiddleOfTheInput)
{
    // The 20 quiet samples are four times the hold, but the loud ones after them set the run back
    // to 0. Silence within the input must not count as the end, or the tail of what follows would
    // be lost.
    TailDetector detector (testRate, -40.0, 0.005, 0.1);
    detector.observeInputPart (constant (0.0f, 20));
    detector.observeInputPart (constant (0.5f, 2));

    EXPECT_FALSE (detector.isFinished());
}

//==============================================================================
struct BitDepthCase
{
    OutputFormat format;
    int inputBits;
    // The bit depth asked for, or empty when the choice is left to the input.
    std::optional<int> requested;
    int expectedBits; // 0: refused as a usage problem
    // True only when nothing was asked for and the format cannot take the input's depth, as with
    // 32-bit input to FLAC, which becomes 24. A depth that was asked for is no fallback even when
    // it differs: 16-bit input with 32 requested expects false. Rows that are refused do not check
    // this field.
    bool expectedFallback;
};

class BitDepthChoiceTest : public ::testing::TestWithParam<BitDepthCase>
{};

TEST_P (BitDepthChoiceTest, FollowsTheInputUnlessToldOtherwise)
{
    const auto& param = GetParam();
    const auto choice = chooseBitDepth (param.format, param.inputBits, param.requested);

    if (param.expectedBits == 0)
    {
        // A depth that was asked for and that the format lacks is refused, not replaced: 32 bits
        // for AIFF or FLAC is a problem, whereas 32-bit input without a request falls back to 24.
        ASSERT_TRUE (std::holds_alternative<Problem> (choice));
        EXPECT_EQ (std::get<Problem> (choice).exitCode, exitUsage);
        return;
    }

    // The std::get in the message would throw if the variant held a choice, but it is evaluated
    // only when the assertion has failed.
    ASSERT_TRUE (std::holds_alternative<BitDepthChoice> (choice)) << std::get<Problem> (choice).message;
    EXPECT_EQ (std::get<BitDepthChoice> (choice).bits, param.expectedBits);
    EXPECT_EQ (std::get<BitDepthChoice> (choice).differsFromInput, param.expectedFallback);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Table, BitDepthChoiceTest, ::testing::Values (
    BitDepthCase { OutputFormat::wav,  24, std::nullopt, 24, false },
    BitDepthCase { OutputFormat::wav,  32, std::nullopt, 32, false },
    BitDepthCase { OutputFormat::wav,  16, 32,           32, false },
    BitDepthCase { OutputFormat::aiff, 16, std::nullopt, 16, false },
    BitDepthCase { OutputFormat::aiff, 32, std::nullopt, 24, true },
    BitDepthCase { OutputFormat::aiff, 24, 32,            0, false },
    BitDepthCase { OutputFormat::flac, 24, std::nullopt, 24, false },
    BitDepthCase { OutputFormat::flac, 32, std::nullopt, 24, true },
    BitDepthCase { OutputFormat::flac,  8, std::nullopt, 16, true },
    BitDepthCase { OutputFormat::flac, 16, 24,           24, false },
    BitDepthCase { OutputFormat::flac, 24, 32,            0, false }));
// clang-format on

TEST (OutputFormat, FollowsTheExtensionInAnyCase)
{
    EXPECT_EQ (outputFormatFor (juce::File ("/x/a.WAV")), OutputFormat::wav);
    EXPECT_EQ (outputFormatFor (juce::File ("/x/a.aif")), OutputFormat::aiff);
    EXPECT_EQ (outputFormatFor (juce::File ("/x/a.Aiff")), OutputFormat::aiff);
    EXPECT_EQ (outputFormatFor (juce::File ("/x/a.flac")), OutputFormat::flac);
    EXPECT_FALSE (outputFormatFor (juce::File ("/x/a.mp3")).has_value());
    // The file is named "wav" and has no dot, so it has no extension; matching on the end of the
    // name would wrongly accept it.
    EXPECT_FALSE (outputFormatFor (juce::File ("/x/wav")).has_value());
}

TEST (SampleConversion, EveryIntegerSampleSurvivesTheTripThroughFloat)
{
    // The readers turn a b-bit sample k into the float k / 2^(b-1) (by way of a
    // full-range 32-bit integer); writing must give k back, at full scale too.
    for (int bits : { 16, 24 })
    {
        // For 16 bits the top is 32767 and the shift 16; for 24 bits they are 8388607 and 8. The
        // shift puts a sample in the upper bits of a 32-bit integer, which is also where
        // toWriterInteger returns it.
        const int top = (1 << (bits - 1)) - 1;
        const int shift = 32 - bits;
        int failures = 0;

        // All 65536 values are tried at 16 bits, but only each 97th at 24, where there are over 16
        // million. That stride ends at 8388512, short of the top, so the second loop adds the
        // extremes.
        for (int k = -top - 1; k <= top; k += (bits == 16 ? 1 : 97))
        {
            // The two lines differ in rounding. As a float, 2147483647 becomes 2147483648, so the
            // second gives exactly k / 2^(b-1). The first works in double with the true divisor,
            // comes out larger by less than one part in two billion, and is then rounded to float.
            // The conversion must return k from both.
            const auto asRead = (float) ((double) (k * (1 << shift)) * (1.0 / 2147483647.0));
            const auto asReadByJuce = (float) (k * (1 << shift)) * (1.0f / (float) 0x7fffffff);
            // Mismatches are counted rather than expected one by one, so a broken conversion gives
            // one message per bit depth instead of thousands.
            failures += (toWriterInteger (asRead, bits) >> shift) != k;
            failures += (toWriterInteger (asReadByJuce, bits) >> shift) != k;
        }

        // Both ends of the range and their neighbours, and the step at half of full scale with the
        // one above it, 16384 and 16385 at 16 bits.
        for (int k : { top, top - 1, -top, -top - 1, (1 << (bits - 2)), (1 << (bits - 2)) + 1 })
        {
            const auto asRead = (float) (k * (1 << shift)) * (1.0f / (float) 0x7fffffff);
            failures += (toWriterInteger (asRead, bits) >> shift) != k;
        }

        EXPECT_EQ (failures, 0) << bits << "-bit samples changed on the way through";
    }
}

TEST (SampleConversion, RoundsToTheNearestStepAndLimitsToTheRange)
{
    // The range is not symmetrical: 1.0 would be step 32768, one more than 16 bits can hold, and
    // is limited to 32767, while -1.0 fits exactly as -32768.
    EXPECT_EQ (toWriterInteger (1.0f, 16) >> 16, 32767);
    EXPECT_EQ (toWriterInteger (3.0f, 16) >> 16, 32767);
    EXPECT_EQ (toWriterInteger (-1.0f, 16) >> 16, -32768);
    EXPECT_EQ (toWriterInteger (-3.0f, 24) >> 8, -8388608);
    // NaN needs a case of its own: it compares false with both limits, and converting it to an
    // integer is undefined. It becomes silence.
    EXPECT_EQ (toWriterInteger (std::nanf (""), 24), 0);
    EXPECT_EQ (toWriterInteger (0.6f / 32768.0f, 16) >> 16, 1); // nearest, not truncated
    EXPECT_EQ (toWriterInteger (-0.6f / 32768.0f, 16) >> 16, -1);
    EXPECT_EQ (toWriterInteger (0.4f / 32768.0f, 16) >> 16, 0);
}

//==============================================================================
struct SettingCase
{
    const char* id;
    const char* value;
    // The value on the host's scale from 0 to 1. A choice is its index divided by the last index:
    // the types run from 0 to 5, so "3" gives 3 / 5 = 0.6, Hall, at index 2, gives 0.4, and "6" is
    // refused.
    std::optional<float> expectedNormalised; // empty: refused
};

class ParameterSettingTest : public ::testing::TestWithParam<SettingCase>
{
protected:
    // GoogleTest builds a new fixture for each row, so each one starts from a processor with its
    // default values.
    FernwellAudioProcessor processor;
};

TEST_P (ParameterSettingTest, TakesValuesInTheParametersOwnUnits)
{
    const auto& param = GetParam();
    const auto resolved = resolveSettings (processor, { { param.id, param.value } });

    if (! param.expectedNormalised.has_value())
    {
        ASSERT_TRUE (std::holds_alternative<Problem> (resolved)) << param.id << "=" << param.value;
        EXPECT_EQ (std::get<Problem> (resolved).exitCode, exitUsage);
        return;
    }

    ASSERT_TRUE (std::holds_alternative<std::vector<ResolvedSetting>> (resolved))
        << param.id << "=" << param.value << ": " << std::get<Problem> (resolved).message;
    const auto& settings = std::get<std::vector<ResolvedSetting>> (resolved);
    ASSERT_EQ (settings.size(), 1u);
    // The tolerance covers float rounding and the table's own: the expected value for DECAY is
    // written to four decimals.
    EXPECT_NEAR (settings[0].normalisedValue, *param.expectedNormalised, 1.0e-4f) << param.id << "=" << param.value;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Table, ParameterSettingTest, ::testing::Values (
    SettingCase { "WET", "40", 0.4f },
    SettingCase { "wet", "0", 0.0f },
    SettingCase { "DRY", "100", 1.0f },
    SettingCase { "CHARACTER", "-100", 0.0f },
    SettingCase { "DECAY", "1.47", 0.5011f },   // skewed: ((1.47 - 0.5) / 1.5)^1.585
    SettingCase { "LPFREQ", "210", 0.5f },
    SettingCase { "LPON", "on", 1.0f },
    SettingCase { "LPON", "0", 0.0f },
    SettingCase { "TYPE", "Hall", 0.4f },
    SettingCase { "TYPE", "aMbIeNt", 1.0f },
    SettingCase { "TYPE", "0", 0.0f },
    SettingCase { "TYPE", "3", 0.6f },
    SettingCase { "TYPE", "6", std::nullopt },
    SettingCase { "TYPE", "2.5", std::nullopt },
    SettingCase { "TYPE", "Cave", std::nullopt },
    SettingCase { "WET", "100.1", std::nullopt },
    SettingCase { "WET", "-1", std::nullopt },
    SettingCase { "DECAY", "0.4", std::nullopt },
    SettingCase { "LPFREQ", "19", std::nullopt },
    SettingCase { "LPON", "maybe", std::nullopt },
    SettingCase { "WET", "forty", std::nullopt },
    SettingCase { "WET", "nan", std::nullopt },
    SettingCase { "WET", "", std::nullopt },
    SettingCase { "VOLUME", "3", std::nullopt }));
// clang-format on

TEST (ParameterSettings, ChangeNothingUntilAppliedAndThenReachTheEnginesValues)
{
    FernwellAudioProcessor processor;
    const auto resolved = resolveSettings (processor, { { "TYPE", "plate" }, { "DECAY", "1.75" } });
    ASSERT_TRUE (std::holds_alternative<std::vector<ResolvedSetting>> (resolved));

    // Resolving only looks the parameters up and checks the values. Nothing may reach the
    // processor before applySettings, or a list refused halfway would leave it partly changed.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("TYPE")->load(), 1.0f); // still the default, Room

    applySettings (std::get<std::vector<ResolvedSetting>> (resolved));
    // The raw value of a choice is its index, 4 for Plate, and not the normalised 0.8 that was
    // set. DECAY is compared with a tolerance because it has been to the normalised scale and back
    // through a skewed range.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("TYPE")->load(), 4.0f);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("DECAY")->load(), 1.75f, 1.0e-4f);
    EXPECT_TRUE (describeParameters (processor).contains ("Type Plate"));
}

TEST (ParameterSettings, DescriptionNamesTheControlsAsTheReadmeDoes)
{
    // The low cut is one control of two parameters, off or at its frequency;
    // the host-visible names ("LP Filter Freq") stay out of the picture.
    struct Case
    {
        std::vector<ParameterSetting> settings;
        // Pieces that must appear somewhere in the description; their order and what stands
        // between them are left open.
        std::vector<const char*> holds;
    };
    // The first row has no settings, so it shows the defaults, and also that an empty list
    // resolves to an empty result and not to a problem.
    const Case cases[] = {
        { {}, { "Type Room", "Wet 25 %", "Dry 100 %", "Size 50 %", "Decay 1", "Low cut off (200 Hz)" } },
        { { { "LPON", "1" }, { "LPFREQ", "100" } }, { "Low cut 100 Hz" } },
        { { { "LPON", "0" }, { "LPFREQ", "400" } }, { "Low cut off (400 Hz)" } },
        { { { "CHARACTER", "-10" }, { "WET", "40" } }, { "Character -10", "Wet 40 %" } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, as settings applied in one would otherwise show up in the
        // next.
        FernwellAudioProcessor processor;
        const auto resolved = resolveSettings (processor, c.settings);
        ASSERT_TRUE (std::holds_alternative<std::vector<ResolvedSetting>> (resolved));
        applySettings (std::get<std::vector<ResolvedSetting>> (resolved));
        const auto description = describeParameters (processor);

        for (const auto* part : c.holds)
            EXPECT_TRUE (description.contains (part)) << description << " lacks " << part;

        EXPECT_FALSE (description.contains ("LP Filter")) << description;
    }
}

TEST (ParameterSettings, ARefusedListAppliesNothing)
{
    FernwellAudioProcessor processor;
    // The valid setting comes first on purpose: an implementation that applied settings as it went
    // would have changed WET before it met the unknown ID. WET must still be at its default of 25.
    const auto resolved = resolveSettings (processor, { { "WET", "50" }, { "NOPE", "1" } });

    ASSERT_TRUE (std::holds_alternative<Problem> (resolved));
    EXPECT_TRUE (std::get<Problem> (resolved).message.contains ("NOPE"));
    EXPECT_EQ (processor.apvts.getRawParameterValue ("WET")->load(), 25.0f);
}

//==============================================================================
TEST (RenderJobs, SameFileSeesThroughRelativePathsAndLinks)
{
    ScratchFolder scratch;
    const auto real = scratch.file ("a/in.wav");
    const auto link = scratch.folder.getChildFile ("link.wav");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    EXPECT_TRUE (isSameFile (real, scratch.folder.getChildFile ("a/../a/in.wav")));
    EXPECT_TRUE (isSameFile (real, link));
    // This file has the same name and the same content, "x", in another folder, so neither of
    // these may decide the answer. The one on the next line does not exist, which must give a
    // plain false.
    EXPECT_FALSE (isSameFile (real, scratch.file ("b/in.wav")));
    EXPECT_FALSE (isSameFile (real, scratch.folder.getChildFile ("a/other.wav")));
}

struct PlanCase
{
    const char* what;
    std::vector<const char*> arguments; // relative to the scratch folder
    // The exit code tells the kinds of refusal apart: exitFailure where the disk does not offer
    // what is needed, such as a missing input or folder, and exitUsage where the request itself
    // makes no sense, such as writing onto an input.
    std::optional<ExitCode> expectedProblem;
};

class JobPlanning : public ::testing::TestWithParam<PlanCase>
{};

TEST_P (JobPlanning, RefusesBeforeAnyWork)
{
    ScratchFolder scratch;
    // The tree that the table's paths refer to. The two files called x.wav would collide in one
    // output folder, and existing.txt is there to make "out" a folder.
    scratch.file ("in.wav");
    scratch.file ("one/x.wav");
    scratch.file ("two/x.wav");
    scratch.file ("out/existing.txt");

    const auto& param = GetParam();
    const auto parsed = parseCommandLine (words (param.arguments));
    // Each row must be a valid command line, so that a refusal can come only from planJobs.
    ASSERT_FALSE (parsed.problem.has_value()) << parsed.problem->message;
    // Relative paths are resolved against the folder passed here and not the working directory of
    // the test program.
    const auto planned = planJobs (parsed.options, scratch.folder);

    if (param.expectedProblem.has_value())
    {
        ASSERT_TRUE (std::holds_alternative<Problem> (planned)) << param.what;
        EXPECT_EQ (std::get<Problem> (planned).exitCode, *param.expectedProblem) << param.what;
    }
    else
    {
        ASSERT_TRUE (std::holds_alternative<std::vector<RenderJob>> (planned))
            << param.what << ": " << std::get<Problem> (planned).message;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Table, JobPlanning, ::testing::Values (
    PlanCase { "plain", { "in.wav", "out.flac" }, std::nullopt },
    PlanCase { "batch into a new folder", { "--out-dir", "new/deeper", "one/x.wav", "in.wav" }, std::nullopt },
    PlanCase { "missing input", { "nope.wav", "out.wav" }, exitFailure },
    PlanCase { "input is a folder", { "one", "out.wav" }, exitFailure },
    PlanCase { "output is the input", { "in.wav", "in.wav" }, exitUsage },
    PlanCase { "output is the input, spelt differently", { "in.wav", "one/../in.wav" }, exitUsage },
    PlanCase { "unknown output extension", { "in.wav", "out.mp3" }, exitUsage },
    PlanCase { "output folder missing", { "in.wav", "nowhere/out.wav" }, exitFailure },
    PlanCase { "output is a folder", { "in.wav", "out" }, exitUsage },
    PlanCase { "batch: two inputs, one name", { "--out-dir", "out", "one/x.wav", "two/x.wav" }, exitUsage },
    PlanCase { "batch: into the inputs' folder", { "--out-dir", "one", "one/x.wav" }, exitUsage },
    PlanCase { "batch: onto another input", { "--out-dir", "two", "one/x.wav", "two/x.wav" }, exitUsage },
    PlanCase { "batch: DIR is a file", { "--out-dir", "in.wav", "one/x.wav" }, exitFailure },
    PlanCase { "plot folder missing", { "in.wav", "out.wav", "--plot", "nowhere/p.png" }, exitFailure }));
// clang-format on

TEST (RenderJobs, BatchCreatesTheOutputFolderOnlyWhenEverythingElseIsFine)
{
    ScratchFolder scratch;
    scratch.file ("one/x.wav");
    scratch.file ("two/x.wav");

    // Both inputs would be written to made/x.wav, so the plan is refused. The folder must not have
    // been created by then: a refused command leaves nothing behind.
    const auto refused = planJobs (parseCommandLine (words ({ "--out-dir", "made", "one/x.wav", "two/x.wav" })).options, scratch.folder);
    EXPECT_TRUE (std::holds_alternative<Problem> (refused));
    EXPECT_FALSE (scratch.folder.getChildFile ("made").exists());

    const auto accepted = planJobs (parseCommandLine (words ({ "--out-dir", "made", "one/x.wav" })).options, scratch.folder);
    ASSERT_TRUE (std::holds_alternative<std::vector<RenderJob>> (accepted));
    EXPECT_TRUE (scratch.folder.getChildFile ("made").isDirectory());
    EXPECT_EQ (std::get<std::vector<RenderJob>> (accepted)[0].output, scratch.folder.getChildFile ("made/x.wav"));
}

//==============================================================================
TEST (Spectrogram, PutsASineAtItsFrequencyAndLevel)
{
    constexpr double rate = 48000.0;
    // One second of signal at this rate. The 96000 samples of the time line spread over 20 columns
    // give 4800 each, so column 5 starts at sample 24000, well inside the sine, and column 15 at
    // 72000, well after its end.
    std::vector<float> sine (48000);

    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) rate);

    // The time line is twice the signal: the second half of the columns is silence.
    const Spectrogram spectrogram (sine, rate, 20, 96000);
    const auto binWidth = spectrogram.getBinWidthHz();

    // An amplitude of 0.5 is 20 log10 (0.5), about -6 dB. The search reaches one bin to either
    // side because 1000 Hz need not fall on the centre of a bin.
    EXPECT_NEAR (spectrogram.levelDb (5, 1000.0 - binWidth, 1000.0 + binWidth), -6.0f, 1.0f);
    EXPECT_LT (spectrogram.levelDb (5, 4000.0, 8000.0), -60.0f);
    EXPECT_LT (spectrogram.levelDb (15, 900.0, 1100.0), -100.0f);
}

TEST (Plot, DrawsTheAgreedPictureSizeFromShortSignals)
{
    PlotData data;
    data.inputName = "in.wav";
    data.outputName = "out.wav";
    // Far fewer samples than a picture has columns, and an output longer than the input, as a tail
    // makes it. The size must not depend on either.
    data.input.assign (100, 0.5f);
    data.output.assign (300, 0.25f);

    const auto image = drawPlot (data);
    EXPECT_EQ (image.getWidth(), plotWidth);
    EXPECT_EQ (image.getHeight(), plotHeight);
}

//==============================================================================
TEST (ProgressBar, CountsAFixedTailAsPartOfTheWorkButNotAnOpenEndedOne)
{
    RenderProgress fixed;
    // The work is 100 samples of input and 100 of tail, of which 100 + 50 are done: 150 / 200 is
    // 75 %, or 6 of 8 cells. At 100 samples a second the 50 tail samples read as 0.5 s.
    fixed.inputDone = fixed.inputTotal = 100;
    fixed.tailDone = 50;
    fixed.tailTotal = 100;
    fixed.sampleRate = 100.0;
    EXPECT_EQ (ProgressBar::describe ("in.wav", fixed, 8), "in.wav [######..] 75%  tail 0.5 s");

    RenderProgress openEnded = fixed;
    // A total of 0 means that the tail's length is not known in advance. The bar then measures the
    // input alone and stays at 100 % while the tail's seconds go on counting.
    openEnded.tailTotal = 0;
    EXPECT_EQ (ProgressBar::describe ("in.wav", openEnded, 8), "in.wav [########] 100%  tail 0.5 s");

    RenderProgress starting;
    // Before any tail has been rendered the text leaves the tail out altogether.
    starting.inputTotal = 1000;
    EXPECT_EQ (ProgressBar::describe ("in.wav", starting, 4), "in.wav [....] 0%");
}

TEST (BatchProgress, WeighsEachFileByItsLengthAndCountsTheFinishedOnes)
{
    BatchProgress batch ({ 1.0, 3.0, 4.0 }); // seconds of audio per file

    const auto start = batch.snapshot();
    EXPECT_EQ (start.fraction, 0.0);
    EXPECT_EQ (start.filesTotal, 3);
    EXPECT_EQ (ProgressBar::describe (start, 8), "3 files [........] 0%  0 done");

    // Half of 3 s is 1.5 of the 8 s in all, or 18.75 %. Both displays round to the nearest: the
    // text to 19 %, and the bar from 1.5 cells to 2.
    batch.update (1, 0.5); // half of the 3 s file
    // An update counts the file as rendering even at 0, so two files are now under way.
    batch.update (2, 0.0); // started, nothing rendered yet
    const auto running = batch.snapshot();
    EXPECT_DOUBLE_EQ (running.fraction, 1.5 / 8.0);
    EXPECT_EQ (running.filesRendering, 2);
    EXPECT_EQ (ProgressBar::describe (running, 8), "3 files [##......] 19%  0 done, 2 rendering");

    // File 0 goes straight to finished without an update and still counts in full. The sum is 1 +
    // 3 + half of 4, so 6 of 8, and file 1 leaves the rendering count as it finishes.
    batch.markFinished (0);
    batch.markFinished (1);
    batch.update (2, 0.5);
    const auto mostly = batch.snapshot();
    EXPECT_DOUBLE_EQ (mostly.fraction, 6.0 / 8.0);
    EXPECT_EQ (ProgressBar::describe (mostly, 8), "3 files [######..] 75%  2 done, 1 rendering");

    batch.markFinished (2);
    EXPECT_EQ (ProgressBar::describe (batch.snapshot(), 8), "3 files [########] 100%  3 done");
}

TEST (BatchProgress, CountsFilesWithoutAudioOneEach)
{
    // The lengths add up to 0, which cannot serve as a divisor, so each file weighs the same and
    // one of two finished is a half.
    BatchProgress batch ({ 0.0, 0.0 });
    batch.markFinished (1);
    EXPECT_DOUBLE_EQ (batch.snapshot().fraction, 0.5);
    EXPECT_EQ (ProgressBar::describe (BatchProgress ({ 0.0 }).snapshot(), 4), "1 file [....] 0%  0 done");
}

//==============================================================================
TEST (Interrupt, ASecondSignalRemovesThePendingFileOfEveryThread)
{
    ScratchFolder scratch;
    constexpr int numThreads = 3;
    // The extra place in both latches is the main thread's. The first holds it back until each
    // thread has registered its file. The second keeps the threads alive until the checks are
    // over, because a thread that ends gives up its entry and there would be nothing left to
    // remove.
    std::latch registered (numThreads + 1), removed (numThreads + 1);
    std::vector<std::thread> threads;

    // Each thread first names a file it then finishes with (cleared), and a
    // second file that it renames its entry to; only the latter is pending.
    for (int i = 0; i < numThreads; ++i)
    {
        // The index is captured by value, since the loop changes it while the threads are already
        // running.
        threads.emplace_back ([&, i] {
            setPendingTemporaryFile (scratch.file ("done-" + juce::String (i)));
            // An empty file clears the calling thread's entry, as after a file that is complete.
            setPendingTemporaryFile ({});
            setPendingTemporaryFile (scratch.file ("old-" + juce::String (i)));
            // Each thread has one entry, so this replaces the "old-" file, which stays on disk and
            // is no longer pending.
            setPendingTemporaryFile (scratch.file ("pending-" + juce::String (i)));
            registered.arrive_and_wait();
            removed.arrive_and_wait();
        });
    }

    registered.arrive_and_wait();
    // Called from the main thread, which has registered nothing itself, so it must reach the
    // entries of the other threads.
    removePendingTemporaryFiles();

    for (int i = 0; i < numThreads; ++i)
    {
        // The false matters here: with the default, file() would create the file again and the
        // check would fail. These are EXPECTs because an ASSERT would return with the threads
        // still waiting at the latch, and destroying a joinable std::thread ends the program.
        EXPECT_FALSE (scratch.file ("pending-" + juce::String (i), false).exists()) << i;
        EXPECT_TRUE (scratch.file ("old-" + juce::String (i), false).exists()) << i;
        EXPECT_TRUE (scratch.file ("done-" + juce::String (i), false).exists()) << i;
    }

    removed.arrive_and_wait();

    for (auto& thread : threads)
        thread.join();

    // A thread that has ended leaves nothing pending, and its place is free
    // for the threads after it: more of them than there are places, in turn.
    const auto survivor = scratch.file ("survivor");
    // The join makes sure the thread has ended, and with it its entry, before anything is removed.
    // The file must then outlast the removals in the loop below as well as the last one.
    std::thread ([&] { setPendingTemporaryFile (survivor); }).join();

    // The threads run one after another, so one place is enough if each gives its place back. If
    // they did not, the places would run out before the loop ends, and a file without a place
    // would not be removed.
    for (int i = 0; i < maxPendingTemporaryFiles + 4; ++i)
    {
        const auto file = scratch.file ("late-" + juce::String (i));
        std::thread ([&] { setPendingTemporaryFile (file); removePendingTemporaryFiles(); }).join();
        ASSERT_FALSE (file.exists()) << "thread " << i << " found no place for its file";
    }

    removePendingTemporaryFiles();
    EXPECT_TRUE (survivor.exists());
}
