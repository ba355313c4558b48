// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WebViewLife.h"

#include "CheckReport.h"
#include "EditorWindow.h"
#include "MessageLoop.h"
#include "PluginLoader.h"
#include "ProcessProbe.h"
#include "ScreenColours.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace plughost
{

namespace
{
// The limit holds for one editor's wait, not for the whole run: openAll waits for the editors one
// after another, so three of them may take up to 180 s.
constexpr double pageSeconds = 60.0;
// An empty view is one flat colour, the page a paper texture of thousands.
constexpr int pageColours = 1000;
// The gap up to pageColours is deliberate room: a view with 400 colours counts neither as blank
// nor as showing its page.
constexpr int blankColours = 16;

// One plug-in instance with its editor in a window of its own.
struct OpenEditor
{
    // Members are destroyed in reverse order, so the window goes before the editor it was built
    // on, and the editor before its plug-in.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorWindow> window;

    // Keeps the plug-in instance, so that openEditor can give the same instance a new editor
    // afterwards.
    void close()
    {
        window.reset();
        editor.reset();
    }
};

bool openEditor (OpenEditor& open, int column)
{
    // The old editor must be gone by now: while one exists, createEditorIfNeeded returns that same
    // object, and reset would delete what it was just handed.
    open.editor.reset (open.plugin->createEditorIfNeeded());

    if (open.editor == nullptr)
        return false;

    open.window = std::make_unique<EditorWindow> (*open.editor);
    // Windows of equal width stand 20 pixels apart: at a width of 500, columns 0, 1 and 2 start at
    // x = 20, 540 and 1060.
    open.window->setTopLeftPosition (20 + column * (open.window->getWidth() + 20), 20);
    return true;
}

// Waits until the editor shows the page; the number of colours it showed.
int awaitPage (const OpenEditor& open)
{
    // Lives outside the lambda so that the last count survives a timeout and the caller can report
    // how far the page got.
    auto colours = 0;
    runMessageLoop (pageSeconds, [&] {
        colours = distinctColoursOnScreen (open.editor->getScreenBounds());
        return colours >= pageColours;
    });
    return colours;
}

// A file that cannot be opened gives an empty string, which happens when a process ends between
// the directory listing and this read.
std::string readProcFile (const std::filesystem::path& file)
{
    // /proc's files have a size of 0: read to the end, whatever it says.
    std::ifstream in (file, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

// This process's children that run a web view's helper.
juce::Array<pid_t> webViewHelpers()
{
    juce::Array<pid_t> helpers;
    // With an error code, a /proc that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto name = entry.path().filename().string();

        // Skips entries such as "self" and "meminfo"; what remains is all digits, as std::stoi
        // needs further down.
        if (name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        // The command name in stat is in parentheses and may hold spaces:
        // after the last ")" come the state and the parent's id.
        const auto stat = readProcFile (entry.path() / "stat");
        // For "4321 (my (web) view) S 1200 ..." the last ")" leaves " S 1200 ...", so the state
        // reads as S and the parent as 1200. Searching for the first ")" would stop inside the
        // name.
        const auto close = stat.rfind (')');
        // State Z is a child that has ended but has not been waited for; it still has its /proc
        // entry and must not count as a running helper.
        char state = 0;
        int parent = 0;

        if (close == std::string::npos || std::sscanf (stat.c_str() + close + 1, " %c %d", &state, &parent) != 2
            || state == 'Z' || parent != (int) getpid())
            continue;

        // The arguments are separated by zero bytes.
        if (readProcFile (entry.path() / "cmdline").find (std::string ("\0--juce-gtkwebkitfork-child\0", 28)) != std::string::npos)
            helpers.add ((pid_t) std::stoi (name));
    }

    return helpers;
}

struct Options
{
    juce::String bundle;
    int editors = 1;
    bool spawnChild = false;
    bool killChild = false;
    double seconds = 120.0;
};

// An option that lacks its value at the end of the line falls through to the "--" case and is
// refused. Of several bundles the last one wins.
bool parse (const juce::StringArray& arguments, Options& options)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--editors" && i + 1 < arguments.size())
            options.editors = arguments[++i].getIntValue();
        else if (argument == "--seconds" && i + 1 < arguments.size())
            options.seconds = arguments[++i].getDoubleValue();
        else if (argument == "--spawn-child")
            options.spawnChild = true;
        else if (argument == "--kill-child")
            options.killChild = true;
        else if (argument.startsWith ("--"))
            return false;
        else
            options.bundle = argument;
    }

    // getIntValue gives 0 for text that is not a number, so "--editors x" is refused here too.
    return options.bundle.isNotEmpty() && options.editors > 0;
}

bool createInstances (const Options& options, std::vector<OpenEditor>& editors, CheckReport& report)
{
    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;

    if (! loader.describe (options.bundle, description, error))
    {
        report.fail ("describe", error);
        return false;
    }

    for (int i = 0; i < options.editors; ++i)
    {
        OpenEditor open;
        open.plugin = loader.create (description, 48000.0, 512, error);

        if (! report.expect (open.plugin != nullptr, "instance " + juce::String (i + 1), open.plugin != nullptr ? juce::String ("created") : error))
            return false;

        open.plugin->prepareToPlay (48000.0, 512);
        editors.push_back (std::move (open));
    }

    return true;
}

// Every editor open, side by side, each showing its page.
bool openAll (std::vector<OpenEditor>& editors, CheckReport& report)
{
    // Opens all the editors before waiting for any, so that their pages load side by side in the
    // one message loop.
    for (size_t i = 0; i < editors.size(); ++i)
        if (! report.expect (openEditor (editors[i], (int) i), "editor " + juce::String ((int) i + 1) + " opens", "the plug-in made an editor"))
            return false;

    auto allShown = true;

    for (size_t i = 0; i < editors.size(); ++i)
    {
        const auto colours = awaitPage (editors[i]);
        // The result so far stands on the right of the &&, so a failed editor does not keep the
        // later ones from being checked and reported.
        allShown = report.expect (colours >= pageColours, "editor " + juce::String ((int) i + 1) + " shows the page",
                                  juce::String (colours) + " distinct colours in the editor")
                   && allShown;
    }

    return allShown;
}

int openAndWait (const Options& options)
{
    CheckReport report ("web-views");
    std::vector<OpenEditor> editors;

    if (! createInstances (options, editors, report) || ! openAll (editors, report))
        return 1;

    // A process the host starts while the views are open, as a DAW starts
    // its own helpers: it must hold none of their descriptors.
    pid_t other = 0;

    if (options.spawnChild)
    {
        other = fork();

        if (other == 0)
        {
            execlp ("sleep", "sleep", "600", (char*) nullptr);
            // Reached only if execlp failed. _exit skips the exit handlers and the stdio buffers
            // that the fork copied from the host.
            _exit (127);
        }

        if (! report.expect (other > 0, "another child", other > 0 ? "sleep started as " + juce::String (other) : juce::String ("fork failed")))
            return 1;
    }

    std::printf ("web-views: ready, host %d, other child %d\n", (int) getpid(), (int) other);
    // Output to a pipe is buffered in blocks; without the flush, a script waiting for this line
    // would not see it while the host runs on.
    std::fflush (stdout);

    runMessageLoop (options.seconds);
    report.note ("not ended from outside within " + juce::String (options.seconds) + " s; closing");

    for (auto& open : editors)
        open.close();

    // Running out of time is a normal end, not a failure.
    return 0;
}

int killChildAndReopen (const Options& options)
{
    CheckReport report ("web-views");
    std::vector<OpenEditor> editors;

    if (! createInstances (options, editors, report) || ! openAll (editors, report))
        return 1;

    auto& open = editors.front();
    const auto helpers = webViewHelpers();

    // With several helpers there would be no telling which one serves the editor watched below, so
    // the test stops before killing any.
    if (! report.expect (helpers.size() == 1, "one helper", juce::String (helpers.size()) + " web view helper(s) among this process's children"))
        return 1;

    kill (helpers.getFirst(), SIGKILL);
    report.note ("killed the web view's helper " + juce::String (helpers.getFirst()));

    auto colours = 0;
    runMessageLoop (10.0, [&] {
        colours = distinctColoursOnScreen (open.editor->getScreenBounds());
        return colours <= blankColours;
    });
    // From here on a failed check does not end the run; the failures are counted and decide the
    // result at the end.
    report.expect (colours <= blankColours, "the view goes blank", juce::String (colours) + " distinct colours in the editor");

    // A reader that loops on the closed channel burns a whole core.
    const auto cpuBefore = ProcessProbe::processCpuSeconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    runMessageLoop (2.0);
    const auto cpu = ProcessProbe::processCpuSeconds() - cpuBefore;
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
    // Over 2.0 s of wall time the limit is 1.0 s of CPU, while a single spinning thread would use
    // about 2.0 s.
    report.expect (cpu < wall / 2.0, "nothing spins on the dead helper",
                   juce::String (cpu, 2) + " s of CPU in " + juce::String (wall, 1) + " s with the helper gone");

    // Closing once waited for ever on a child killed by a signal; the
    // test script's time limit fails that hang.
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    open.close();
    report.note ("the editor of the dead helper closed in "
                 + juce::String ((juce::Time::getMillisecondCounterHiRes() - closing) / 1000.0, 2) + " s");

    // Uses the same plug-in instance, which has to start a working view again after losing its
    // helper.
    if (report.expect (openEditor (open, 0), "the editor opens again", "the plug-in made another editor"))
    {
        const auto shown = awaitPage (open);
        report.expect (shown >= pageColours, "the new editor shows the page", juce::String (shown) + " distinct colours in the editor");
        open.close();
    }

    return report.getNumFailures() == 0 ? 0 : 1;
}
} // namespace

int runWebViewsCommand (const juce::StringArray& arguments)
{
    Options options;

    if (! parse (arguments, options))
    {
        std::fprintf (stderr, "web-views: bad arguments: %s\n", arguments.joinIntoString (" ").toRawUTF8());
        return 2;
    }

    // killChild decides first, so spawnChild and seconds have no effect together with it.
    return options.killChild ? killChildAndReopen (options) : openAndWait (options);
}

} // namespace plughost
