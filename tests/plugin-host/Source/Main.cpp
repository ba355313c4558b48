// SPDX-License-Identifier: AGPL-3.0-or-later
// fernwell-plugin-host: a small DAW-like host for the built plug-in bundles.
//
//   fernwell-plugin-host validate [--no-editor] [--editor-cycles N] [--instances N]
//                                 [--screenshot FILE] [--timeout SECONDS] BUNDLE...
//   fernwell-plugin-host bench PLUGIN [ID=value ...] [--input FILE] [--seconds S] [--block N] [--span FROM:TO ...]
//   fernwell-plugin-host list PLUGIN
//   fernwell-plugin-host vst3-presets VST3 STATES OUT
//   fernwell-plugin-host check-presets LV2-BUNDLE | VST3-BUNDLE PRESET-FOLDER
//   fernwell-plugin-host teardown [--cycles N] [--linger SECONDS] [--timeout SECONDS] BUNDLE...
//   fernwell-plugin-host web-views [--editors N] [--spawn-child] [--kill-child] [--seconds S] BUNDLE
//   fernwell-plugin-host window PLUGIN FOLDER [--scale S]
//   fernwell-plugin-host windows [--instances N] [--quiet S] [--paint-timeout S] PLUGIN   (commands on stdin)
//   fernwell-plugin-host watch-window [--quiet S] [--paint-timeout S]                     ("PID EPOCH_MS" on stdin)
//
// PLUGIN is a .vst3 or .lv2 bundle or an LV2 URI. "validate-one" and
// "teardown-one" are the child sides of "validate" and "teardown" and not
// meant to be called by hand.

#include "Bench.h"
#include "FactoryPresetFiles.h"
#include "HostWindowCommand.h"
#include "Teardown.h"
#include "ValidateCommand.h"
#include "Validation.h"
#include "WebViewLife.h"
#include "WindowBench.h"
#include "XErrorHandling.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <unistd.h>

namespace
{
void printUsage()
{
    std::fputs ("usage:\n"
                "  fernwell-plugin-host validate [--no-editor] [--editor-cycles N] [--instances N]\n"
                "                                [--screenshot FILE] [--timeout SECONDS] BUNDLE...\n"
                "  fernwell-plugin-host bench PLUGIN [ID=value ...] [--input FILE] [--seconds S] [--block N] [--span FROM:TO ...]\n"
                "  fernwell-plugin-host list PLUGIN\n"
                "  fernwell-plugin-host vst3-presets VST3 STATES OUT\n"
                "  fernwell-plugin-host check-presets LV2-BUNDLE | VST3-BUNDLE PRESET-FOLDER\n"
                "  fernwell-plugin-host teardown [--cycles N] [--linger SECONDS] [--timeout SECONDS] BUNDLE...\n"
                "  fernwell-plugin-host web-views [--editors N] [--spawn-child] [--kill-child] [--seconds S] BUNDLE\n"
                "  fernwell-plugin-host window PLUGIN FOLDER [--scale S]\n"
                "  fernwell-plugin-host windows [--instances N] [--quiet S] [--paint-timeout S] PLUGIN\n"
                "  fernwell-plugin-host watch-window [--quiet S] [--paint-timeout S]\n"
                "PLUGIN: a .vst3 or .lv2 bundle, or an LV2 plug-in URI\n",
                stderr);
}

// Splits validate's arguments into the options passed on to each child
// and the bundles; fills the options for a child run.
bool parseValidateArguments (const juce::StringArray& arguments,
                             juce::StringArray& childOptions,
                             juce::StringArray& bundles,
                             plughost::ValidationOptions& options,
                             double& timeoutSeconds)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto takesValue = argument == "--editor-cycles" || argument == "--instances" || argument == "--screenshot";

        if (argument == "--timeout" && i + 1 < arguments.size())
        {
            timeoutSeconds = arguments[++i].getDoubleValue();
        }
        else if (argument == "--no-editor")
        {
            options.withEditor = false;
            childOptions.add (argument);
        }
        else if (takesValue && i + 1 < arguments.size())
        {
            const auto value = arguments[++i];
            childOptions.add (argument);
            childOptions.add (value);

            if (argument == "--editor-cycles")
                options.editorCycles = value.getIntValue();
            else if (argument == "--instances")
                options.instanceCount = value.getIntValue();
            else
                options.screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument.startsWith ("--"))
        {
            std::fprintf (stderr, "unknown option %s\n", argument.toRawUTF8());
            return false;
        }
        else
        {
            bundles.add (argument);
        }
    }

    return ! bundles.isEmpty();
}

// Splits teardown's arguments as parseValidateArguments does.
bool parseTeardownArguments (const juce::StringArray& arguments,
                             juce::StringArray& childOptions,
                             juce::StringArray& bundles,
                             plughost::TeardownOptions& options,
                             double& timeoutSeconds)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--timeout" && i + 1 < arguments.size())
        {
            timeoutSeconds = arguments[++i].getDoubleValue();
        }
        else if ((argument == "--cycles" || argument == "--linger") && i + 1 < arguments.size())
        {
            const auto value = arguments[++i];
            childOptions.add (argument);
            childOptions.add (value);

            if (argument == "--cycles")
                options.cycles = value.getIntValue();
            else
                options.lingerSeconds = value.getDoubleValue();
        }
        else if (argument.startsWith ("--"))
        {
            std::fprintf (stderr, "unknown option %s\n", argument.toRawUTF8());
            return false;
        }
        else
        {
            bundles.add (argument);
        }
    }

    return ! bundles.isEmpty() && options.cycles > 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto command = arguments[0];
    arguments.remove (0);

    if (command == "validate" || command == "validate-one")
    {
        juce::StringArray childOptions, bundles;
        plughost::ValidationOptions options;
        double timeoutSeconds = 900.0;

        if (! parseValidateArguments (arguments, childOptions, bundles, options, timeoutSeconds))
        {
            printUsage();
            return 2;
        }

        if (command == "validate")
            return plughost::runValidateCommand (bundles, childOptions, timeoutSeconds);

        // The child: alone in its process group, so that every process found
        // in the group later was started by the plug-in.
        setpgid (0, 0);
        plughost::installXErrorHandling();
        juce::ScopedJuceInitialiser_GUI juce;
        options.bundlePath = bundles[0];
        return plughost::validateBundle (options) == 0 ? 0 : 1;
    }

    if (command == "teardown" || command == "teardown-one")
    {
        juce::StringArray childOptions, bundles;
        plughost::TeardownOptions options;
        double timeoutSeconds = 300.0;

        if (! parseTeardownArguments (arguments, childOptions, bundles, options, timeoutSeconds))
        {
            printUsage();
            return 2;
        }

        if (command == "teardown")
            return plughost::runTeardownCommand (bundles, childOptions, timeoutSeconds);

        setpgid (0, 0);
        plughost::installXErrorHandling();
        juce::ScopedJuceInitialiser_GUI juce;
        options.bundlePath = bundles[0];
        return plughost::runTeardownCycles (options);
    }

    if (command == "bench" || command == "list")
    {
        plughost::installXErrorHandling();
        juce::ScopedJuceInitialiser_GUI juce;
        return command == "bench" ? plughost::runBenchCommand (arguments)
                                  : plughost::runListCommand (arguments[0]);
    }

    if (command == "web-views")
    {
        plughost::installXErrorHandling();
        juce::ScopedJuceInitialiser_GUI juce;
        return plughost::runWebViewsCommand (arguments);
    }

    if (command == "window")
    {
        plughost::installXErrorHandling();
        juce::ScopedJuceInitialiser_GUI juce;
        return plughost::runHostWindowCommand (arguments);
    }

    // The window-cost benchmark's two sides (bench/window-cost.py).
    if (command == "windows" || command == "watch-window")
    {
        plughost::installXErrorHandling();
        juce::ScopedJuceInitialiser_GUI juce;
        return command == "windows" ? plughost::runWindowsCommand (arguments) : plughost::runWatchWindowCommand (arguments);
    }

    if (command == "vst3-presets" || command == "check-presets")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return command == "vst3-presets" ? plughost::runVst3PresetsCommand (arguments)
                                         : plughost::runCheckPresetsCommand (arguments);
    }

    printUsage();
    return 2;
}
