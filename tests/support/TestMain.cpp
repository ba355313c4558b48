// SPDX-License-Identifier: AGPL-3.0-or-later
// The unit-test binary's entry point. Every processor writes its factory
// presets under the user's data folder, so before anything else runs HOME and
// XDG_DATA_HOME are pointed at a private temporary folder: no test touches the
// real home. JUCE is initialised once for the whole binary.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>

#include "PrivateHome.h"
#include "TestHome.h"

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

namespace fernwell::test
{
std::filesystem::path privateHome;

juce::File presetsRoot()
{
    return juce::File (juce::String (privateHome.string())).getChildFile (".local/share/Fernwell/Presets");
}
} // namespace fernwell::test

int main (int argc, char** argv)
{
    fernwell::test::privateHome = fernwell::test::makePrivateHome ("fernwell-test");

    if (fernwell::test::privateHome.empty())
        std::abort();

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (fernwell::test::privateHome, ignored);
    return result;
}
