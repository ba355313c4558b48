// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP's editor in a host window of our own under Xvfb, driven by
// clap_gui_test.sh, and the host outliving the plug-in:
//
//   fernwell_clap_gui_test --show timers-and-fds|none Fernwell.clap <folder>
//       creates an X11 window, an instance and its editor (checking the
//       sizes it gives at scales 1 and 2), parents the editor to the window
//       and shows it, then processes silence every 10 ms and runs the
//       host's main-thread loop (or, with "none", offers neither
//       timer-support nor posix-fd-support and leaves JUCE's own thread to
//       run the editor). It writes window.txt (the window's ID) and reads
//       commands from <folder>/commands, one a line, each done once, with
//       its answer appended to <folder>/answers: "wet V" (a WET event in the
//       next block), "hide", "show", "destroy" (the editor, then the
//       instance, then the binary), "quit".
//   fernwell_clap_gui_test --vine-pixels shot.png
//       prints how many pixels of the screenshot carry a knob's value ring.
//   fernwell_clap_gui_test --teardown Fernwell.clap --linger S
//       twice: loads the binary, opens the editor in a window, closes it,
//       frees the instance and unloads the binary, then keeps running its
//       loop for S seconds; fails unless the binary is gone and no thread,
//       file descriptor or child process of it is left.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ClapTestHost.h"
#include "PixelTools.h"
#include "PrivateHome.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

using namespace fernwell::test;

namespace
{
constexpr const char* pluginId = "com.brisquel.fernwell";
constexpr uint32_t blockSize = 512;

int failures = 0;

void check (bool ok, const std::string& what)
{
    std::cout << (ok ? "PASS " : "FAIL ") << what << std::endl;
    failures += ok ? 0 : 1;
}

/** A plain top-level X11 window for the editor to live in. */
class HostWindow
{
public:
    HostWindow()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        const int screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 640, 480, 0,
                                      BlackPixel (display, screen), WhitePixel (display, screen));
        XStoreName (display, window, "Fernwell CLAP host");
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    /** The size of the one window the editor put into this one. */
    std::optional<std::pair<unsigned, unsigned>> childSize() const
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XSync (display, False);

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0 || count != 1)
        {
            if (children != nullptr)
                XFree (children);

            return std::nullopt;
        }

        const Window child = children[0];
        XFree (children);

        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;

        if (XGetGeometry (display, child, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return std::nullopt;

        return std::make_pair (width, height);
    }

    void drain()
    {
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
    }

    Display* display = nullptr;
    Window window = 0;
};

/** Silence through the plug-in, as a host's audio thread would send it. */
class Player
{
public:
    explicit Player (ClapInstance& instanceIn) : instance (instanceIn) {}

    void play (const InputEvents* events = nullptr)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        float* channels[] = { left.data(), right.data() };
        instance.process (channels, blockSize, events != nullptr ? events->list() : nullptr);
    }

private:
    ClapInstance& instance;
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
};

void checkSizes (const ClapInstance& instance)
{
    const auto* gui = instance.gui;

    struct ScaleCase
    {
        double scale; // 0: as created, before any set_scale
        bool setFirst() const noexcept { return scale > 0.0; }
        uint32_t width, height;
    };

    for (const auto& c : { ScaleCase { 0.0, 500, 350 }, ScaleCase { 2.0, 1000, 700 }, ScaleCase { 1.5, 750, 525 }, ScaleCase { 1.0, 500, 350 } })
    {
        const bool scaled = ! c.setFirst() || gui->set_scale (instance.plugin, c.scale);
        uint32_t width = 0, height = 0;
        const bool sized = gui->get_size (instance.plugin, &width, &height);
        check (scaled && sized && width == c.width && height == c.height,
               "get_size at scale " + std::to_string (c.scale) + " is " + std::to_string (c.width) + " x " + std::to_string (c.height)
                   + " (" + std::to_string (width) + " x " + std::to_string (height) + ")");
    }

    check (! gui->set_scale (instance.plugin, 0.0) && ! gui->set_scale (instance.plugin, -1.0), "set_scale refuses a scale of 0 or less");
    check (! gui->can_resize (instance.plugin), "can_resize is false");

    clap_gui_resize_hints_t hints {};
    check (gui->get_resize_hints (instance.plugin, &hints) && ! hints.can_resize_horizontally && ! hints.can_resize_vertically,
           "the resize hints allow no resizing");
    check (! gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, true) && ! gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_WAYLAND, false),
           "neither a floating window nor Wayland is offered");
}

int show (const std::string& mode, const std::string& clapPath, const std::filesystem::path& folder)
{
    HostWindow window;

    if (window.display == nullptr)
    {
        check (false, "an X display to show the editor on");
        return 1;
    }

    HostOptions options;
    options.timerSupport = options.fdSupport = mode == "timers-and-fds";
    ClapTestHost host (options);

    auto library = std::make_unique<ClapLibrary> (clapPath);
    check (library->isOpen(), "the binary loads: " + library->error());

    if (! library->isOpen())
        return 1;

    auto instance = std::make_unique<ClapInstance> (*library, host, pluginId);
    check (instance->isValid() && instance->gui != nullptr, "an instance with an editor");

    if (! instance->isValid() || instance->gui == nullptr)
        return 1;

    const auto registered = std::to_string (host.timers.size()) + " timer(s), " + std::to_string (host.fds.size()) + " descriptor(s)";

    if (options.timerSupport)
        check (! host.timers.empty() && ! host.fds.empty(), "JUCE's loop registered with the host: " + registered);
    else
        check (host.timers.empty() && host.fds.empty(), "a host without timer or fd support is asked for neither: " + registered);

    instance->activate (48000.0, blockSize);
    Player player (*instance);

    const auto* gui = instance->gui;
    check (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false), "create (x11, embedded)");
    checkSizes (*instance);

    clap_window_t parent {};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window.window;
    check (gui->set_parent (instance->plugin, &parent), "set_parent to the host's window");
    check (gui->show (instance->plugin), "show");

    uint32_t width = 0, height = 0;
    gui->get_size (instance->plugin, &width, &height);
    XResizeWindow (window.display, window.window, width, height);
    XSync (window.display, False);

    // The size get_size gives is the size of the window the editor puts into
    // the host's, at each scale the host sets.
    for (const double scale : { 1.0, 2.0, 1.0 })
    {
        gui->set_scale (instance->plugin, scale);
        uint32_t reportedWidth = 0, reportedHeight = 0;
        gui->get_size (instance->plugin, &reportedWidth, &reportedHeight);
        XResizeWindow (window.display, window.window, reportedWidth, reportedHeight);

        const auto settleUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);

        while (std::chrono::steady_clock::now() < settleUntil)
        {
            window.drain();
            host.runOnce (instance->plugin);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        const auto real = window.childSize();
        check (real.has_value() && real->first == reportedWidth && real->second == reportedHeight,
               "at scale " + std::to_string (scale) + " the editor's window is " + std::to_string (real.value_or (std::make_pair (0u, 0u)).first) + " x "
                   + std::to_string (real.value_or (std::make_pair (0u, 0u)).second) + ", get_size says " + std::to_string (reportedWidth) + " x "
                   + std::to_string (reportedHeight));
    }

    std::ofstream (folder / "window.txt") << window.window << std::endl;
    std::ofstream answers (folder / "answers", std::ios::app);
    size_t commandsDone = 0;
    bool running = true;
    InputEvents events;

    while (running)
    {
        window.drain();
        host.runOnce (instance != nullptr ? instance->plugin : nullptr);

        if (instance != nullptr)
        {
            player.play (&events);
            events.clear();
        }

        std::ifstream commandFile (folder / "commands");
        std::vector<std::string> commands;

        for (std::string line; std::getline (commandFile, line);)
            if (! line.empty())
                commands.push_back (line);

        for (; commandsDone < commands.size(); ++commandsDone)
        {
            std::istringstream command (commands[commandsDone]);
            std::string verb;
            command >> verb;

            if (verb == "wet" && instance != nullptr)
            {
                double value = 0.0;
                command >> value;
                events.addParameter (100, 2, value);
                answers << "wet " << value << std::endl;
            }
            else if ((verb == "hide" || verb == "show") && instance != nullptr)
            {
                const bool ok = verb == "hide" ? gui->hide (instance->plugin) : gui->show (instance->plugin);
                check (ok, verb);
                answers << verb << std::endl;
            }
            else if (verb == "destroy" && instance != nullptr)
            {
                gui->destroy (instance->plugin);
                instance.reset();
                library.reset();
                check (dlopen (clapPath.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr, "destroyed, the binary is unloaded");
                answers << "destroyed" << std::endl;
            }
            else if (verb == "quit")
            {
                running = false;
            }
        }

        if (instance == nullptr)
            host.timers.clear();

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    check (! host.wrongThreadCall, "every call to the host's main-thread extensions came on its main thread");
    return failures > 0 ? 1 : 0;
}

//==============================================================================
int countEntries (const char* path)
{
    int count = 0;

    if (auto* dir = opendir (path))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.' ? 1 : 0;

        closedir (dir);
    }

    return count;
}

int childProcesses()
{
    int count = 0;
    const auto self = std::to_string (getpid());

    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string pid, name, state, parent;

        if (stat >> pid >> name >> state >> parent && parent == self && state != "Z")
            ++count;
    }

    return count;
}

int teardown (const std::string& clapPath, double lingerSeconds)
{
    HostWindow window;

    if (window.display == nullptr)
    {
        check (false, "an X display to show the editor on");
        return 1;
    }

    const int threadsBefore = countEntries ("/proc/self/task");
    const int fdsBefore = countEntries ("/proc/self/fd");

    for (int cycle = 1; cycle <= 2; ++cycle)
    {
        const auto name = "cycle " + std::to_string (cycle) + ": ";
        ClapTestHost host;
        {
            ClapLibrary library (clapPath);
            check (library.isOpen(), name + "the binary loads");

            if (! library.isOpen())
                return 1;

            ClapInstance instance (library, host, pluginId);
            check (instance.isValid() && instance.gui != nullptr && instance.gui->create (instance.plugin, CLAP_WINDOW_API_X11, false),
                   name + "an instance and its editor");

            clap_window_t parent {};
            parent.api = CLAP_WINDOW_API_X11;
            parent.x11 = window.window;
            check (instance.gui->set_parent (instance.plugin, &parent) && instance.gui->show (instance.plugin), name + "shown in the host's window");

            // Long enough for the web view's process to start and load the page.
            const auto shownUntil = std::chrono::steady_clock::now() + std::chrono::seconds (8);

            while (std::chrono::steady_clock::now() < shownUntil)
            {
                window.drain();
                host.runOnce (instance.plugin);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            check (childProcesses() > 0, name + "the web view's process runs");
            instance.gui->hide (instance.plugin);
            instance.gui->destroy (instance.plugin);

            // The editor's teardown finishes in messages of its own.
            const auto closedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);

            while (std::chrono::steady_clock::now() < closedUntil)
            {
                host.runOnce (instance.plugin);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        check (dlopen (clapPath.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr, name + "freed, the binary is unloaded");

        // The host lives on, its own loop turning.
        const auto lingerUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds ((int) (lingerSeconds * 1000));

        while (std::chrono::steady_clock::now() < lingerUntil)
        {
            window.drain();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        // Reached only if nothing the plug-in left behind brought the host down.
        std::cout << name << "the host ran on for " << lingerSeconds << " s after the unload" << std::endl;
    }

    const int threadsAfter = countEntries ("/proc/self/task");
    const int fdsAfter = countEntries ("/proc/self/fd");
    const int children = childProcesses();
    check (threadsAfter == threadsBefore, "no thread left: " + std::to_string (threadsBefore) + " before, " + std::to_string (threadsAfter) + " after");
    check (fdsAfter == fdsBefore, "no file descriptor left: " + std::to_string (fdsBefore) + " before, " + std::to_string (fdsAfter) + " after");
    check (children == 0, "no child process left (" + std::to_string (children) + ")");
    return failures > 0 ? 1 : 0;
}

int vinePixels (const std::string& path)
{
    const auto shot = juce::ImageFileFormat::loadFrom (juce::File (path));

    if (! shot.isValid())
        return -1;

    constexpr fernwell::editorwindow::Rgb vine { 0x5a, 0x7a, 0x6a };
    return fernwell::editorwindow::countPixels (shot, shot.getBounds(), [] (juce::Colour c) { return fernwell::editorwindow::near (c, vine, 18); });
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode (argc > 1 ? argv[1] : "");

    // As a desktop host does: Xlib's thread support before any other call
    // (the plug-in's JUCE relies on it), and protocol errors reported, not
    // fatal. Without a window manager JUCE asks for properties that do not
    // exist, and Xlib's default handler would end the process.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent* event) {
        std::cerr << "X error " << (int) event->error_code << " (request " << (int) event->request_code << ")\n";
        return 0;
    });

    if (mode == "--vine-pixels" && argc == 3)
    {
        const int count = vinePixels (argv[2]);
        std::cout << count << std::endl;
        return count < 0 ? 1 : 0;
    }

    if (mode == "--show" && argc == 5)
        return show (argv[2], std::filesystem::absolute (argv[3]).string(), argv[4]);

    if (mode == "--teardown" && argc == 5 && std::string (argv[3]) == "--linger")
        return teardown (std::filesystem::absolute (argv[2]).string(), std::atof (argv[4]));

    std::cerr << "usage: " << argv[0] << " --show timers-and-fds|none Fernwell.clap <folder>"
              << " | --vine-pixels shot.png | --teardown Fernwell.clap --linger S\n";
    return 2;
}
