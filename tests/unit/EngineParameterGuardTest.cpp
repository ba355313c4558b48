// SPDX-License-Identifier: AGPL-3.0-or-later
// Parameter values no host should send, sent anyway: NaN, infinities, huge
// values and values just outside the range, on each of the eight parameters.
// One NaN that reaches the reverb core poisons its feedback for good, so the
// engine must act on each as a usable value would: NaN and the infinities as
// the value it used before, a finite value as the nearest end of the range. Each case runs the
// processor beside a reference that is given that value instead, on the same
// noise, and the two must agree sample for sample.

#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "ProcessorTestUtils.h"

#include <chrono>
#include <limits>
#include <thread>

using namespace fernwell::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksBefore = 10;
constexpr int blocksAfter = 200;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Fully wet, bright, low cut on: every parameter changes what comes out.
const std::initializer_list<std::pair<const char*, float>> busySetting {
    { "TYPE", 2.0f }, { "CHARACTER", 40.0f }, { "WET", 100.0f }, { "DRY", 0.0f }, { "DECAY", 1.5f }, { "SIZE", 70.0f }, { "LPFREQ", 150.0f }, { "LPON", 1.0f }
};

juce::RangedAudioParameter& parameterOf (FernwellAudioProcessor& proc, const char* id)
{
    return *proc.apvts.getParameter (id);
}

/** The processor under test and a reference, fed the same noise block by block. */
struct Pair
{
    Pair()
    {
        for (auto* proc : { &tested, &reference })
        {
            setParameters (*proc, busySetting);
            proc->prepareToPlay (sampleRate, blockSize);
        }
    }

    /** One block through both. True when the tested output and its level are
        finite and the output equals the reference's, sample for sample. */
    ::testing::AssertionResult runBlock()
    {
        fillNoise (testedBlock, seed);
        fillNoise (referenceBlock, seed++);
        process (tested, testedBlock);
        process (reference, referenceBlock);

        if (! allFinite (testedBlock) || ! std::isfinite (tested.outputLevelDb.load()))
            return ::testing::AssertionFailure() << "a non-finite output in block " << seed - 1;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (! juce::exactlyEqual (testedBlock.getSample (ch, i), referenceBlock.getSample (ch, i)))
                    return ::testing::AssertionFailure() << "block " << seed - 1 << " differs from the reference at "
                                                         << ch << ":" << i;

        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
            if (auto result = runBlock(); ! result)
                return result;

        return ::testing::AssertionSuccess();
    }

    FernwellAudioProcessor tested, reference;
    juce::AudioBuffer<float> testedBlock { 2, blockSize }, referenceBlock { 2, blockSize };
    int seed = 1;
};

/** Runs the message thread's due timers until the condition holds; false
    when two seconds pass first. */
template <typename Condition>
bool runTimersUntil (Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);

    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::Timer::callPendingTimersSynchronously();
    }

    return true;
}
} // namespace

//==============================================================================
TEST (EngineParameterGuard, AHostileRawValueActsAsTheLastValueOrTheNearestEndOfTheRange)
{
    const FernwellAudioProcessor layoutSource;

    for (auto* id : allParameterIds)
    {
        const auto range = layoutSource.apvts.getParameter (id)->getNormalisableRange();
        const auto span = range.end - range.start;
        const float hostileValues[] { notANumber, infinity, -infinity, 1.0e30f, -1.0e30f,
                                      range.start - 0.01f * span, range.end + 0.01f * span };

        for (const float hostile : hostileValues)
        {
            SCOPED_TRACE (juce::String (id) + " = " + juce::String (hostile));
            Pair pair;
            ASSERT_TRUE (pair.runBlocks (blocksBefore));

            // Stored straight into the raw value the engine reads, for one block.
            auto& raw = *pair.tested.apvts.getRawParameterValue (id);
            const auto before = raw.load();
            const auto actsAs = std::isfinite (hostile) ? juce::jlimit (range.start, range.end, hostile) : before;
            raw = hostile;
            *pair.reference.apvts.getRawParameterValue (id) = actsAs;
            ASSERT_TRUE (pair.runBlock()) << "in the block with the hostile value";

            raw = before;
            *pair.reference.apvts.getRawParameterValue (id) = before;
            ASSERT_TRUE (pair.runBlocks (blocksAfter)) << "after the value was valid again";
            EXPECT_GT (pair.tested.outputLevelDb.load(), -40.0f) << "the reverb fell silent";
        }
    }
}

// TYPE is not among these: JUCE's choice parameter rounds whatever it is
// given to an index, so a NaN sent to it never reaches its raw value (it
// arrives as index 0). The raw-value table above covers TYPE.
const char* const floatParameterIds[] { "CHARACTER", "WET", "DRY", "DECAY", "SIZE", "LPFREQ", "LPON" };

TEST (EngineParameterGuard, ANaNFromTheHostIsIgnoredByTheEngineAndPutRightInTheParameter)
{
    for (auto* id : floatParameterIds)
    {
        SCOPED_TRACE (id);
        Pair pair;
        ASSERT_TRUE (pair.runBlocks (blocksBefore));

        auto& parameter = parameterOf (pair.tested, id);
        const auto before = parameter.getValue();
        const auto beforeInUnits = rawValue (pair.tested, id);

        // The path a host takes; JUCE hands the NaN on to the raw value.
        parameter.setValueNotifyingHost (notANumber);
        ASSERT_TRUE (std::isnan (rawValue (pair.tested, id)));
        ASSERT_TRUE (pair.runBlock()) << "in the block after the NaN";

        // The message thread puts the value the engine uses back into the
        // parameter, where the host and the page read it.
        ASSERT_TRUE (runTimersUntil ([&] { return std::isfinite (parameter.getValue()); })) << "the parameter still holds NaN";
        EXPECT_FLOAT_EQ (parameter.getValue(), before);
        EXPECT_FLOAT_EQ (rawValue (pair.tested, id), beforeInUnits);

        ASSERT_TRUE (pair.runBlocks (blocksAfter)) << "after the parameter was put right";
    }
}

TEST (EngineParameterGuard, AStateSavedRightAfterANaNHoldsTheValueTheEngineUses)
{
    for (auto* id : floatParameterIds)
    {
        SCOPED_TRACE (id);
        FernwellAudioProcessor proc;
        setParameters (proc, busySetting);
        proc.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        fillNoise (block, 1);
        process (proc, block);

        const auto before = rawValue (proc, id);
        parameterOf (proc, id).setValueNotifyingHost (notANumber);

        // No timer has run: the save itself must not write the NaN.
        juce::MemoryBlock saved;
        proc.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);

        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr);
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), before) << child->toString();
        EXPECT_FALSE (xml->toString().containsIgnoreCase ("nan"));
        EXPECT_TRUE (std::isfinite (parameterOf (proc, id).getValue()));
    }
}
