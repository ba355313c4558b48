// SPDX-License-Identifier: AGPL-3.0-or-later
// The tail of the CLAP test programs' main(): the tests run with this
// process's home in a private folder (every processor writes its factory
// presets there), JUCE initialised around them and no display (they open no
// window, and JUCE would attach to one).
#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "PrivateHome.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fernwell::test
{
/** Runs every registered test as above, the home named '<prefix>-XXXXXX' and
    removed afterwards; 1 when it cannot be made. */
inline int runClapTestsInPrivateHome (const std::string& prefix)
{
    const auto home = makePrivateHome (prefix);

    if (home.empty())
        return 1;

    ::unsetenv ("DISPLAY");

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::filesystem::remove_all (home);
    return result;
}
} // namespace fernwell::test
