// SPDX-License-Identifier: AGPL-3.0-or-later
// The built LV2's parameters as control input ports, through a bare host
// (Lv2TestHost.h) that reads the ports from the bundle's description with
// lilv and drives them as a DAW does:
// - the description gives each parameter as a port: symbol, name, range,
//   default, properties, unit, scale points;
// - a port's change sets its parameter in that run(), through the
//   parameter's range; a non-finite value is ignored;
// - a port counts only when it changes: a port still holding an old value
//   does not undo a restore (a preset, a reopened session, one saved by
//   1.5.5 before the ports existed);
// - run() allocates nothing and takes blocking locks (the parameter's
//   listener locks) only for a port that changed;
// - (Lv2ControlPortsUi, under a display) the UI tells the host the values
//   the ports lack, with write_function on the ports, and does not echo
//   the host's own values back.
//
//   fernwell_lv2_ports_test BUNDLE.lv2 LEGACY_STATE.ttl

#include <gtest/gtest.h>

#include "CountingAllocator.h"
#include "CountingMutexLocks.h"
#include "Lv2TestHost.h"
#include "PrivateHome.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

using namespace fernwell::test;

namespace
{
std::string bundlePath, legacyStatePath;

constexpr const char* ids[] { "TYPE", "CHARACTER", "WET", "DRY", "DECAY", "SIZE", "LPFREQ", "LPON" };

// Each parameter's default, in its own units.
const std::map<std::string, float> defaults { { "TYPE", 1.0f }, { "CHARACTER", 0.0f }, { "WET", 25.0f }, { "DRY", 100.0f }, { "DECAY", 1.0f }, { "SIZE", 50.0f }, { "LPFREQ", 200.0f }, { "LPON", 0.0f } };

// What 1.5.5's LV2 saved in Ardour after the factory preset "Spring - Vintage Spring".
const std::map<std::string, float> legacyValues { { "TYPE", 3.0f }, { "CHARACTER", -10.0f }, { "WET", 35.0f }, { "DRY", 100.0f }, { "DECAY", 1.47f }, { "SIZE", 50.0f }, { "LPFREQ", 199.0f }, { "LPON", 0.0f } };

const std::string stateKey = "urn:brisquel:fernwell:StateString";

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/** The framework's base64 ("size.characters", 6 bits a character, least significant first). */
std::vector<uint8_t> decodeStateText (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    const auto size = (size_t) std::stoul (text.substr (0, dot));
    std::vector<uint8_t> bytes (size, 0);

    for (size_t i = dot + 1, bit = 0; i < text.size() && text[i] != '\0'; ++i, bit += 6)
    {
        const auto value = alphabet.find (text[i]);

        for (size_t b = 0; b < 6 && value != std::string::npos; ++b)
            if (((value >> b) & 1) != 0 && (bit + b) / 8 < size)
                bytes[(bit + b) / 8] |= (uint8_t) (1u << ((bit + b) % 8));
    }

    return bytes;
}

struct PluginState
{
    std::map<std::string, float> values;
    std::string currentPreset;
};

/** The values and preset name the plug-in saves now. */
PluginState savedValues (Lv2Instance& instance, UridMap& urids)
{
    const auto state = instance.save();
    const auto it = state.properties.find (urids.map (stateKey));

    if (it == state.properties.end())
        return {};

    const auto bytes = decodeStateText (std::string (it->second.value.begin(), it->second.value.end()));
    // After the block's magic number and length: the XML document.
    const std::string xml (bytes.size() > 8 ? bytes.begin() + 8 : bytes.end(), bytes.end());

    PluginState result;
    const std::regex param ("<PARAM id=\"(\\w+)\" value=\"([^\"]*)\"");

    for (std::sregex_iterator i (xml.begin(), xml.end(), param), end; i != end; ++i)
        result.values[(*i)[1].str()] = std::stof ((*i)[2].str());

    std::smatch preset;

    if (std::regex_search (xml, preset, std::regex ("currentPreset=\"([^\"]*)\"")))
        result.currentPreset = preset[1].str();

    return result;
}

/** A state as a host restores it: the state string alone, as 1.5.5's LV2 saved it. */
SavedState stateFromFile (const std::string& path, UridMap& urids)
{
    std::smatch text;
    const auto file = readFile (path);

    if (! std::regex_search (file, text, std::regex ("StateString> \"([^\"]+)\"")))
        return {};

    SavedState state;
    const auto string = text[1].str();
    std::vector<uint8_t> value (string.begin(), string.end());
    value.push_back (0);
    state.properties[urids.map (stateKey)] = { value, urids.map (LV2_ATOM__String), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE };
    return state;
}

void expectValues (const std::map<std::string, float>& actual, const std::map<std::string, float>& expected, const std::string& what)
{
    for (const auto* id : ids)
    {
        const auto it = actual.find (id);
        ASSERT_NE (it, actual.end()) << what << ": the state holds no " << id;
        EXPECT_NEAR (it->second, expected.at (id), 1e-3f) << what << ": " << id;
    }
}

class Lv2ControlPorts : public ::testing::Test
{
protected:
    /** A fresh instance whose first runs are over, its ports at their defaults. */
    std::unique_ptr<Lv2Instance> makeInstance()
    {
        auto instance = std::make_unique<Lv2Instance> (bundlePath, urids);
        instance->run (Lv2Instance::maxBlockLength);
        instance->run (Lv2Instance::maxBlockLength);
        return instance;
    }

    std::map<std::string, float> values (Lv2Instance& instance) { return savedValues (instance, urids).values; }

    UridMap urids;
};
} // namespace

//==============================================================================
TEST_F (Lv2ControlPorts, TheDescriptionGivesEachParameterAsAControlInputPort)
{
    const std::string hz = "http://lv2plug.in/ns/extensions/units#hz", pc = "http://lv2plug.in/ns/extensions/units#pc";

    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        bool isInteger, isEnumeration, isToggled;
        std::string unit;
    };

    const Expected expected[] {
        { "TYPE", "Type", 0.0f, 5.0f, 1.0f, true, true, false, "" },
        { "CHARACTER", "Character", -100.0f, 100.0f, 0.0f, false, false, false, "" },
        { "WET", "Wet", 0.0f, 100.0f, 25.0f, false, false, false, pc },
        { "DRY", "Dry", 0.0f, 100.0f, 100.0f, false, false, false, pc },
        { "DECAY", "Decay", 0.5f, 2.0f, 1.0f, false, false, false, "" },
        { "SIZE", "Size", 0.0f, 100.0f, 50.0f, false, false, false, pc },
        { "LPFREQ", "LP Filter Freq", 20.0f, 400.0f, 200.0f, false, false, false, hz },
        { "LPON", "LP Filter On", 0.0f, 1.0f, 0.0f, false, false, true, "" },
    };

    const auto all = readControlInputPorts (bundlePath);
    std::vector<ControlPort> parameters;

    for (const auto& port : all)
        if (port.designation.empty())
            parameters.push_back (port);

    ASSERT_EQ (parameters.size(), std::size (expected)) << "control input ports without a designation";

    // After every other port, in the parameters' order.
    const auto lastOther = std::max_element (all.begin(), all.end(), [] (const auto& a, const auto& b) {
        return (a.designation.empty() ? 0u : a.index) < (b.designation.empty() ? 0u : b.index);
    });

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& port = parameters[i];
        const auto& want = expected[i];
        SCOPED_TRACE (want.symbol);

        EXPECT_EQ (port.index, lastOther->index + 1 + i);
        EXPECT_EQ (port.symbol, want.symbol);
        EXPECT_EQ (port.name, want.name);
        // NaN where lilv reads no decimal (a missing value, or an integer literal).
        EXPECT_EQ (port.minimum, want.minimum);
        EXPECT_EQ (port.maximum, want.maximum);
        EXPECT_EQ (port.defaultValue, want.defaultValue);
        EXPECT_EQ (port.isInteger, want.isInteger);
        EXPECT_EQ (port.isEnumeration, want.isEnumeration);
        EXPECT_EQ (port.isToggled, want.isToggled);
        EXPECT_EQ (port.unit, want.unit);
    }

    const std::vector<std::pair<std::string, float>> types { { "Booth", 0.0f }, { "Room", 1.0f }, { "Hall", 2.0f }, { "Spring", 3.0f }, { "Plate", 4.0f }, { "Ambient", 5.0f } };
    EXPECT_EQ (parameters.front().scalePoints, types);

    for (size_t i = 1; i < parameters.size(); ++i)
        EXPECT_TRUE (parameters[i].scalePoints.empty()) << parameters[i].symbol;
}

TEST_F (Lv2ControlPorts, APortChangeSetsItsParameterInThatRunThroughItsRange)
{
    struct Case
    {
        const char* symbol;
        float portValue, expected;
    };

    const Case cases[] {
        { "WET", 80.0f, 80.0f },
        { "WET", 150.0f, 100.0f }, // limited to the range
        { "WET", -5.0f, 0.0f },
        { "CHARACTER", -42.34f, -42.3f }, // to the interval
        { "DECAY", 1.234f, 1.23f },
        { "LPFREQ", 150.4f, 150.0f },
        { "TYPE", 4.0f, 4.0f },
        { "TYPE", 2.6f, 3.0f }, // to the nearest choice
        { "LPON", 1.0f, 1.0f },
        { "LPON", 0.3f, 1.0f }, // a toggle: on above 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.symbol) + " = " + std::to_string (c.portValue));
        auto instance = makeInstance();

        instance->setControl (c.symbol, c.portValue);
        instance->run();

        auto expected = defaults;
        expected[c.symbol] = c.expected;
        expectValues (values (*instance), expected, "after one run");
    }

    // Off again, and the other ports' values unchanged by it.
    auto instance = makeInstance();
    instance->setControl ("LPON", 1.0f);
    instance->setControl ("SIZE", 70.0f);
    instance->run();
    instance->setControl ("LPON", 0.0f);
    instance->run();

    auto expected = defaults;
    expected["SIZE"] = 70.0f;
    expectValues (values (*instance), expected, "LPON off");
}

TEST_F (Lv2ControlPorts, ANonFinitePortValueIsIgnored)
{
    for (const auto hostile : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (std::to_string (hostile));
        auto instance = makeInstance();

        instance->setControl ("WET", 40.0f);
        instance->run();

        for (const auto* id : ids)
            instance->setControl (id, hostile);

        instance->run();
        instance->run();

        auto expected = defaults;
        expected["WET"] = 40.0f;
        expectValues (values (*instance), expected, "after the non-finite values");

        // The port still works, back at the value it had before.
        instance->setControl ("WET", 40.0f);
        instance->setControl ("DRY", 20.0f);
        instance->run();
        expected["DRY"] = 20.0f;
        expectValues (values (*instance), expected, "after finite values again");
    }
}

TEST_F (Lv2ControlPorts, APortThatHoldsAnOldValueDoesNotUndoARestore)
{
    // The state of another instance: what a preset or a reopened session gives.
    auto source = makeInstance();
    source->setControl ("WET", 30.0f);
    source->setControl ("TYPE", 4.0f);
    source->run();
    const auto state = source->save();

    struct Case
    {
        const char* what;
        SavedState state;
        std::map<std::string, float> restored;
    };

    auto fromSource = defaults;
    fromSource["WET"] = 30.0f;
    fromSource["TYPE"] = 4.0f;

    const Case cases[] { { "another instance's state", state, fromSource },
                         { "a state 1.5.5 saved", stateFromFile (legacyStatePath, urids), legacyValues } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (c.state.properties.empty());

        // Ports at their defaults, as a host that knows no better sets them ...
        {
            auto instance = makeInstance();
            ASSERT_TRUE (instance->restore (c.state));

            for (int run = 0; run < 3; ++run)
                instance->run();

            expectValues (values (*instance), c.restored, "ports at their defaults");
        }

        // ... and ports the host set before the restore and holds since.
        auto instance = makeInstance();
        instance->setControl ("WET", 80.0f);
        instance->setControl ("LPON", 1.0f);
        instance->run();
        ASSERT_TRUE (instance->restore (c.state));

        for (int run = 0; run < 3; ++run)
            instance->run();

        expectValues (values (*instance), c.restored, "ports holding older values");

        // A change on a port after the restore still counts.
        instance->setControl ("WET", 81.0f);
        instance->run();
        auto changed = c.restored;
        changed["WET"] = 81.0f;
        expectValues (values (*instance), changed, "a port changed after the restore");
    }

    EXPECT_EQ (savedValues (*makeInstance(), urids).currentPreset, "Default");
    auto legacy = makeInstance();
    ASSERT_TRUE (legacy->restore (stateFromFile (legacyStatePath, urids)));
    legacy->run();
    EXPECT_EQ (savedValues (*legacy, urids).currentPreset, "Spring - Vintage Spring");
}

TEST_F (Lv2ControlPorts, RunAllocatesNothingAndLocksOnlyForAChangedPort)
{
    {
        // Without these the checks below could pass because nothing was counted.
        MutexLockCounter locks;
        pthread_mutex_t mutex;
        pthread_mutex_init (&mutex, nullptr);
        pthread_mutex_lock (&mutex);
        pthread_mutex_unlock (&mutex);
        pthread_mutex_destroy (&mutex);
        ASSERT_EQ (locks.count(), 1);

        AllocationCounter counter;
        delete new std::string ("a string long enough for the heap, not its small buffer");
        ASSERT_GE (counter.count(), 1);
    }

    auto instance = makeInstance();

    struct Case
    {
        std::vector<std::pair<const char*, float>> changes;
    };

    const Case cases[] {
        { {} },
        { { { "WET", 61.0f } } },
        { { { "WET", 62.0f }, { "DECAY", 1.5f }, { "LPON", 1.0f } } },
        { { { "TYPE", 0.0f }, { "CHARACTER", 10.0f }, { "WET", 63.0f }, { "DRY", 50.0f }, { "DECAY", 0.8f }, { "SIZE", 20.0f }, { "LPFREQ", 100.0f }, { "LPON", 0.0f } } },
        { {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.changes.size()) + " ports changed");

        for (const auto& [symbol, value] : c.changes)
            instance->setControl (symbol, value);

        const auto output = instance->run (Lv2Instance::maxBlockLength);
        EXPECT_EQ (output.allocations, 0);
        // A parameter's change takes its listeners' lock, and the parameter
        // tree's adapter, one of those listeners, takes its own: two locks.
        EXPECT_EQ (output.mutexLocks, 2 * (long) c.changes.size());
    }
}

//==============================================================================
// The UI needs a display: these run under Xvfb (see CMakeLists.txt).
class Lv2ControlPortsUi : public Lv2ControlPorts
{
protected:
    /** What the UI wrote to the host's ports in one idle call, by symbol. */
    std::map<std::string, float> idleWrites (Lv2Instance& instance, Lv2Ui& ui)
    {
        ui.writes.clear();
        ui.idle();

        std::map<std::string, float> written;

        for (const auto& write : ui.writes)
        {
            EXPECT_EQ (write.size, sizeof (float));
            EXPECT_EQ (write.format, 0u);

            for (const auto* id : ids)
                if (instance.portIndex (id) == write.port)
                    written[id] = write.value;
        }

        EXPECT_EQ (written.size(), ui.writes.size()) << "writes to ports that are no parameter's, or twice to one";
        return written;
    }
};

TEST_F (Lv2ControlPortsUi, TheUiTellsTheHostTheValuesItsPortsLackAndDoesNotEchoTheHost)
{
    auto instance = makeInstance();
    Lv2Ui ui (*instance, urids);

    EXPECT_TRUE (idleWrites (*instance, ui).empty()) << "the ports hold the plug-in's values already";

    // The host's own change is no news to the host.
    instance->setControl ("WET", 70.0f);
    instance->run();
    EXPECT_TRUE (idleWrites (*instance, ui).empty());

    // A state restored (here 1.5.5's): every value that differs from its port.
    ASSERT_TRUE (instance->restore (stateFromFile (legacyStatePath, urids)));
    instance->run();

    std::map<std::string, float> differing;

    for (const auto& [id, value] : legacyValues)
        if (std::abs (value - instance->control (id)) > 1e-3f)
            differing[id] = value;

    const auto written = idleWrites (*instance, ui);
    ASSERT_EQ (written.size(), differing.size());

    for (const auto& [id, value] : differing)
    {
        ASSERT_TRUE (written.count (id)) << id;
        EXPECT_NEAR (written.at (id), value, 1e-3f) << id;
    }

    EXPECT_TRUE (idleWrites (*instance, ui).empty()) << "told twice";

    // The host puts them on its ports: that sets nothing and is not told back.
    for (const auto& [id, value] : written)
        instance->setControl (id, value);

    instance->run();
    EXPECT_TRUE (idleWrites (*instance, ui).empty());
    expectValues (values (*instance), legacyValues, "after the host took the values");
}

//==============================================================================
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: fernwell_lv2_ports_test BUNDLE.lv2 LEGACY_STATE.ttl\n");
        return 2;
    }

    bundlePath = std::filesystem::absolute (argv[1]).string();
    legacyStatePath = std::filesystem::absolute (argv[2]).string();

    // Every instance writes its factory presets into the user's data folder:
    // a private one here.
    const auto home = fernwell::test::makePrivateHome ("fernwell-lv2-ports");

    if (home.empty())
        return 1;

    const auto result = RUN_ALL_TESTS();
    std::filesystem::remove_all (home);
    return result;
}
