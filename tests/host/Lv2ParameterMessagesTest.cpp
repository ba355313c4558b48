// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2 tells a host its parameters' values: hosts that keep their
// own copy of LV2 parameters learn them only from the plug-in's patch:Set
// messages. Checked on the bundle that ships, through a bare host
// (Lv2TestHost.h) that sees every message:
// - a fresh instance, and an instance after every state restore, sends each
//   of the eight values once, in the next run;
// - patch:Get is answered with the values it asks for, and only those;
// - the host's own patch:Set is not echoed back;
// - a full output sequence gets only whole messages, and the rest follow in
//   later runs, each value once;
// - run() never reaches the heap while it does any of this.
//
//   fernwell_lv2_messages_test BUNDLE.lv2

#include <gtest/gtest.h>

#include "CountingAllocator.h"
#include "Lv2TestHost.h"
#include "PrivateHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

using namespace fernwell::test;

namespace
{
std::string bundlePath;

// Each parameter's default, in its own units.
const std::map<std::string, float> defaults { { "TYPE", 1.0f }, { "CHARACTER", 0.0f }, { "WET", 25.0f }, { "DRY", 100.0f }, { "DECAY", 1.0f }, { "SIZE", 50.0f }, { "LPFREQ", 200.0f }, { "LPON", 0.0f } };

std::set<std::string> allIds()
{
    std::set<std::string> ids;

    for (const auto& entry : defaults)
        ids.insert (entry.first);

    return ids;
}

class Lv2ParameterMessages : public ::testing::Test
{
protected:
    std::unique_ptr<Lv2Instance> makeInstance()
    {
        return std::make_unique<Lv2Instance> (bundlePath, urids);
    }

    /** A fresh instance whose first run (the values after instantiation) is over. */
    std::unique_ptr<Lv2Instance> makeSettledInstance()
    {
        auto instance = makeInstance();
        instance->run();
        return instance;
    }

    /** The values a run sent, by parameter ID: a property that is no parameter keeps its URI. */
    static std::map<std::string, std::vector<float>> valuesById (const Lv2Instance& instance, const RunOutput& output)
    {
        std::map<std::string, std::vector<float>> values;
        const auto prefix = instance.pluginUri() + ":";

        for (const auto& message : output.values)
        {
            const auto id = message.property.rfind (prefix, 0) == 0 ? message.property.substr (prefix.size()) : message.property;
            values[id].push_back (message.value);
        }

        return values;
    }

    /** Checks that the values sent are exactly one for each of the IDs given, equal to the values expected. */
    static void expectOneValueEach (const Lv2Instance& instance, const RunOutput& output,
                                    const std::set<std::string>& ids, const std::map<std::string, float>& expected)
    {
        EXPECT_EQ (output.malformed, 0);
        EXPECT_TRUE (output.sequenceFitsCapacity);

        const auto values = valuesById (instance, output);
        std::set<std::string> sent;

        for (const auto& [id, list] : values)
        {
            sent.insert (id);
            EXPECT_EQ (list.size(), 1u) << id << " was sent " << list.size() << " times";

            if (const auto it = expected.find (id); it != expected.end() && ! list.empty())
            {
                EXPECT_NEAR (list.front(), it->second, 1e-4f) << id;
            }
        }

        EXPECT_EQ (sent, ids);
    }

    UridMap urids;
};
} // namespace

//==============================================================================
TEST_F (Lv2ParameterMessages, AFreshInstanceSendsEveryValueOnceInItsFirstRun)
{
    auto instance = makeInstance();

    expectOneValueEach (*instance, instance->run(), allIds(), defaults);
    EXPECT_TRUE (instance->run().values.empty()) << "values sent again without a reason";
}

TEST_F (Lv2ParameterMessages, PatchGetIsAnsweredWithTheValuesItAsksForAndNoOthers)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> property; // a parameter ID, or a URI of its own
        enum
        {
            none,
            thePlugin,
            another
        } subject;
        std::set<std::string> answered;
    };

    const Case cases[] {
        { "no property: every value", std::nullopt, Case::none, allIds() },
        { "one parameter", "WET", Case::none, { "WET" } },
        { "one parameter, the plug-in as subject", "DECAY", Case::thePlugin, { "DECAY" } },
        { "every value, the plug-in as subject", std::nullopt, Case::thePlugin, allIds() },
        { "another subject", "DECAY", Case::another, {} },
        { "a property that is no parameter", "urn:fernwell-test:not-a-parameter", Case::none, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = makeSettledInstance();

        std::optional<std::string> property;

        if (c.property)
            property = defaults.count (*c.property) != 0 ? instance->parameterUri (*c.property) : *c.property;

        std::optional<std::string> subject;

        if (c.subject == Case::thePlugin)
            subject = instance->pluginUri();
        else if (c.subject == Case::another)
            subject = "urn:fernwell-test:another-plugin";

        instance->sendGet (property, subject);
        expectOneValueEach (*instance, instance->run(), c.answered, defaults);
        EXPECT_TRUE (instance->run().values.empty()) << "an answer was sent twice";
    }
}

TEST_F (Lv2ParameterMessages, TheHostsOwnValuesAreTakenButNotEchoed)
{
    auto instance = makeSettledInstance();

    instance->sendSet (instance->parameterUri ("WET"), 60.0f);
    instance->sendSet (instance->parameterUri ("DECAY"), 1.5f);
    EXPECT_TRUE (instance->run().values.empty());
    EXPECT_TRUE (instance->run().values.empty());

    auto expected = defaults;
    expected["WET"] = 60.0f;
    expected["DECAY"] = 1.5f;
    instance->sendGet (std::nullopt);
    expectOneValueEach (*instance, instance->run(), allIds(), expected);

    // A patch:Get after a patch:Set in the same run answers with the new value.
    instance->sendSet (instance->parameterUri ("SIZE"), 80.0f);
    instance->sendGet (instance->parameterUri ("SIZE"));
    expectOneValueEach (*instance, instance->run(), { "SIZE" }, { { "SIZE", 80.0f } });
}

TEST_F (Lv2ParameterMessages, EveryRestoreSendsTheRestoredValuesOnce)
{
    const std::map<std::string, float> settings { { "TYPE", 3.0f }, { "CHARACTER", -30.0f }, { "WET", 60.0f }, { "DRY", 70.0f }, { "DECAY", 1.5f }, { "SIZE", 80.0f }, { "LPFREQ", 120.0f }, { "LPON", 1.0f } };

    auto source = makeSettledInstance();

    for (const auto& [id, value] : settings)
        source->sendSet (source->parameterUri (id), value);

    source->run();
    const auto state = source->save();

    // Into a fresh instance (a project reopened, a preset applied) ...
    auto target = makeSettledInstance();
    ASSERT_TRUE (target->restore (state));
    expectOneValueEach (*target, target->run(), allIds(), settings);
    EXPECT_TRUE (target->run().values.empty());

    // ... and into one that holds those values already: the host may not.
    ASSERT_TRUE (source->restore (state));
    expectOneValueEach (*source, source->run(), allIds(), settings);
    EXPECT_TRUE (source->run().values.empty());
}

TEST_F (Lv2ParameterMessages, AFullOutputGetsWholeMessagesAndTheRestFollowInLaterRuns)
{
    // The size of one patch:Set event as the wrapper writes it, from a run
    // that sends all eight into the full-sized sequence.
    auto reference = makeInstance();
    const auto full = reference->run();
    ASSERT_EQ (full.values.size(), 8u);
    constexpr uint32_t sequenceHeader = sizeof (LV2_Atom_Sequence);
    const auto messageBytes = (full.sequenceBytes - sequenceHeader) / 8;
    ASSERT_EQ (messageBytes * 8, full.sequenceBytes - sequenceHeader);

    for (const uint32_t fitting : { 0u, 1u, 3u, 7u })
    {
        SCOPED_TRACE ("room for " + std::to_string (fitting) + " messages");

        auto instance = makeInstance();
        // A few bytes short of one more message: it must not be started.
        instance->setOutputCapacity (sequenceHeader + fitting * messageBytes + messageBytes - 8);

        std::map<std::string, std::vector<float>> received;
        int runsWithValues = 0;

        for (int run = 0; run < 12; ++run)
        {
            if (fitting == 0 && run == 3)
                instance->setOutputCapacity (Lv2Instance::sequenceCapacity);

            const auto output = instance->run();
            EXPECT_EQ (output.malformed, 0);
            EXPECT_TRUE (output.sequenceFitsCapacity);
            const auto room = fitting != 0 ? fitting : (run < 3 ? 0u : 8u);
            EXPECT_LE (output.values.size(), room);

            if (! output.values.empty())
                ++runsWithValues;

            for (const auto& [id, list] : valuesById (*instance, output))
                received[id].insert (received[id].end(), list.begin(), list.end());
        }

        const int expectedRuns = fitting == 0 ? 1 : (int) ((8 + fitting - 1) / fitting);
        EXPECT_EQ (runsWithValues, expectedRuns);

        std::set<std::string> ids;

        for (const auto& [id, list] : received)
        {
            ids.insert (id);
            ASSERT_EQ (list.size(), 1u) << id;
            EXPECT_NEAR (list.front(), defaults.at (id), 1e-4f) << id;
        }

        EXPECT_EQ (ids, allIds());
    }
}

TEST_F (Lv2ParameterMessages, RunNeverReachesTheHeapWhileItSendsValues)
{
    {
        // Without this the test below could pass because nothing was counted.
        AllocationCounter counter;
        delete new std::string ("a string long enough for the heap, not its small buffer");
        ASSERT_GE (counter.count(), 1);
    }

    auto instance = makeInstance();
    const auto state = instance->save();

    // The processor's buffers see full-sized blocks first.
    long allocations = 0;
    instance->run (Lv2Instance::maxBlockLength);
    instance->run (Lv2Instance::maxBlockLength);

    instance->sendGet (std::nullopt);
    allocations += instance->run (Lv2Instance::maxBlockLength).allocations;

    instance->sendSet (instance->parameterUri ("WET"), 70.0f);
    instance->sendGet (instance->parameterUri ("WET"));
    allocations += instance->run (Lv2Instance::maxBlockLength).allocations;

    ASSERT_TRUE (instance->restore (state));
    instance->setOutputCapacity (200);

    for (int run = 0; run < 6; ++run)
        allocations += instance->run (Lv2Instance::maxBlockLength).allocations;

    EXPECT_EQ (allocations, 0);
}

//==============================================================================
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fernwell_lv2_messages_test BUNDLE.lv2\n");
        return 2;
    }

    bundlePath = std::filesystem::absolute (argv[1]).string();

    // Every instance writes its factory presets into the user's data folder:
    // a private one here.
    const auto home = fernwell::test::makePrivateHome ("fernwell-lv2-messages");

    if (home.empty())
        return 1;

    unsetenv ("DISPLAY");

    const auto result = RUN_ALL_TESTS();
    std::filesystem::remove_all (home);
    return result;
}
