// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WindowBench.h"

#include "EditorWindow.h"
#include "PluginLoader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

namespace plughost
{

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double swingSeconds = 5.0;

void answer (const juce::String& text)
{
    std::printf ("%s\n", text.toRawUTF8());
    std::fflush (stdout);
}

double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** Reads what is on screen through an X connection of its own: the host's
    windows and, under Xvfb where nothing composites, whatever other
    processes (the web view's) draw into them. */
class ScreenGrabber
{
public:
    ScreenGrabber() : display (XOpenDisplay (nullptr)) {}
    ~ScreenGrabber()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isValid() const { return display != nullptr; }
    Display* getDisplay() const { return display; }

    /** The area's pixels as 0xRRGGBB, row after row; empty if it cannot be read. */
    std::vector<juce::uint32> grab (juce::Rectangle<int> area) const
    {
        std::vector<juce::uint32> pixels;
        auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap);

        if (image == nullptr)
            return pixels;

        pixels.resize ((size_t) area.getWidth() * (size_t) area.getHeight());

        for (int y = 0; y < area.getHeight(); ++y)
        {
            if (image->bits_per_pixel == 32)
            {
                const auto* row = reinterpret_cast<const juce::uint32*> (image->data + y * image->bytes_per_line);

                for (int x = 0; x < area.getWidth(); ++x)
                    pixels[(size_t) (y * area.getWidth() + x)] = row[x] & 0xffffffu;
            }
            else
            {
                for (int x = 0; x < area.getWidth(); ++x)
                    pixels[(size_t) (y * area.getWidth() + x)] = (juce::uint32) XGetPixel (image, x, y) & 0xffffffu;
            }
        }

        XDestroyImage (image);
        return pixels;
    }

private:
    Display* display;
};

/** How long a window may take, and how long it must stay unchanged to count
    as settled. WebKit's first page in a process starts its helpers cold. */
struct PaintLimits
{
    double quietSeconds = 1.5;
    double timeoutSeconds = 30.0;
};

/** Times a window from opening to painted. Every grab that differs from the
    one before is kept with its time; once nothing has changed for a while,
    the last grab is the reference picture, and the window was painted at
    the first grab that matches it. "Matches" leaves room for a little
    anti-aliasing noise but not for a missing part of the page: at most 1 in
    2,000 pixels may differ by more than 8 in a channel, fewer than one
    knob's value ring or the needle. */
class PaintClock
{
public:
    explicit PaintClock (double startIn) : start (startIn) {}

    void add (std::vector<juce::uint32>&& frame, double when)
    {
        if (frame.empty() || (! frames.empty() && frame == frames.back().pixels))
            return;

        frames.push_back ({ std::move (frame), when });
        lastChange = when;
    }

    /** Once the picture has stayed the same for the quiet time, or the time is up. */
    bool isSettled (double now, const PaintLimits& limits) const
    {
        return (! frames.empty() && now - lastChange >= limits.quietSeconds) || now - start >= limits.timeoutSeconds;
    }

    /** Seconds from the start to painted, or -1 if nothing was seen. */
    double paintedAfter() const
    {
        if (frames.empty())
            return -1.0;

        for (const auto& frame : frames)
            if (matches (frame.pixels, frames.back().pixels))
                return frame.when - start;

        return frames.back().when - start;
    }

    /** Distinct colours in the reference picture: a blank or flat view has
        few, the page thousands (the gui stage's test of a shown page). */
    int distinctColours() const
    {
        if (frames.empty())
            return 0;

        auto pixels = frames.back().pixels;
        std::sort (pixels.begin(), pixels.end());
        return (int) (std::unique (pixels.begin(), pixels.end()) - pixels.begin());
    }

    int numChanges() const { return (int) frames.size(); }

    /** Seconds from the start to the first grab that is more than a flat
        view (a thousand colours or more), or -1: when something of the page
        first showed, before it settled. */
    double firstShownAfter() const
    {
        for (const auto& frame : frames)
        {
            auto pixels = frame.pixels;
            std::sort (pixels.begin(), pixels.end());

            if (std::unique (pixels.begin(), pixels.end()) - pixels.begin() >= 1000)
                return frame.when - start;
        }

        return -1.0;
    }

private:
    static bool matches (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
    {
        if (a.size() != b.size())
            return false;

        size_t differing = 0;

        for (size_t i = 0; i < a.size(); ++i)
        {
            const auto x = a[i], y = b[i];

            for (int shift = 0; shift < 24; shift += 8)
            {
                if (std::abs ((int) ((x >> shift) & 0xff) - (int) ((y >> shift) & 0xff)) > 8)
                {
                    ++differing;
                    break;
                }
            }
        }

        return differing * 2000 <= a.size();
    }

    struct Frame
    {
        std::vector<juce::uint32> pixels;
        double when;
    };

    std::vector<Frame> frames;
    double start, lastChange = 0.0;
};

/** Grabs the area every few milliseconds, letting `turn` run in between,
    until the picture has settled. */
PaintClock timePaint (const ScreenGrabber& grabber, double start, const std::function<juce::Rectangle<int>()>& area,
                      const std::function<void()>& turn, const PaintLimits& limits)
{
    PaintClock clock (start);

    for (;;)
    {
        turn();
        const auto rect = area();
        const auto now = nowSeconds();

        if (! rect.isEmpty())
            clock.add (grabber.grab (rect), nowSeconds());

        if (clock.isSettled (now, limits))
            return clock;
    }
}

juce::String paintReport (const PaintClock& clock)
{
    return "painted_s " + juce::String (clock.paintedAfter(), 3) + " first_shown_s " + juce::String (clock.firstShownAfter(), 3) + " colours " + juce::String (clock.distinctColours())
           + " changes " + juce::String (clock.numChanges());
}

/** The host's audio callback, without a device: every 512 frames of real
    time, a block of the chosen input through every instance in turn. */
class AudioLoop : private juce::Thread
{
public:
    explicit AudioLoop (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& pluginsIn)
        : juce::Thread ("window bench audio"),
          plugins (pluginsIn)
    {
        startRealtimeThread (juce::Thread::RealtimeOptions {}.withApproximateAudioProcessingTime (blockSize, sampleRate));
    }

    ~AudioLoop() override { stopThread (2000); }

    void setSwing (bool shouldSwing) { swing.store (shouldSwing); }

private:
    void run() override
    {
        juce::AudioBuffer<float> input (2, blockSize), buffer;
        juce::MidiBuffer midi;
        const auto period = std::chrono::nanoseconds ((long long) std::llround (1.0e9 * blockSize / sampleRate));
        auto deadline = std::chrono::steady_clock::now();
        juce::int64 frame = 0;

        while (! threadShouldExit())
        {
            makeInput (input, frame);
            frame += blockSize;

            for (auto& plugin : plugins)
            {
                const auto channels = juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
                buffer.setSize (channels, blockSize, false, false, true);
                buffer.clear();

                for (int channel = 0; channel < juce::jmin (2, plugin->getTotalNumInputChannels()); ++channel)
                    buffer.copyFrom (channel, 0, input, channel, 0, blockSize);

                plugin->processBlock (buffer, midi);
                midi.clear();
            }

            deadline += period;
            std::this_thread::sleep_until (deadline);
        }
    }

    // A 440 Hz tone whose level swings from -48 dB to 0 dB and back every
    // five seconds: the needle sweeps most of the scale, rising and falling,
    // and a measurement over a multiple of 5 s sees whole sweeps.
    void makeInput (juce::AudioBuffer<float>& input, juce::int64 firstFrame) const
    {
        if (! swing.load())
        {
            input.clear();
            return;
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (firstFrame + i) / sampleRate;
            const auto phase = std::fmod (t / swingSeconds, 1.0);
            const auto db = -48.0 + 48.0 * (1.0 - std::abs (2.0 * phase - 1.0));
            const auto value = (float) (juce::Decibels::decibelsToGain (db) * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
            input.setSample (0, i, value);
            input.setSample (1, i, value);
        }
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>>& plugins;
    std::atomic<bool> swing { false };
};

struct OpenEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorWindow> window;
};

/** Grabs a window's area every few milliseconds from the message loop until
    its picture has settled, then reports. A timer rather than a nested
    message loop: JUCE's Linux event loop does not survive a loop run from
    inside one of its own callbacks. */
class PaintTimer : private juce::Timer
{
public:
    PaintTimer (const ScreenGrabber& grabberIn, const PaintLimits& limitsIn, juce::Component& targetIn, double start,
                std::function<void (const PaintClock&)> onSettledIn)
        : grabber (grabberIn),
          limits (limitsIn),
          target (targetIn),
          clock (start),
          onSettled (std::move (onSettledIn))
    {
        startTimer (4);
    }

private:
    void timerCallback() override
    {
        const auto now = nowSeconds();

        if (target.isShowing())
            clock.add (grabber.grab (target.getScreenBounds()), nowSeconds());

        if (clock.isSettled (now, limits))
        {
            stopTimer();
            onSettled (clock);
        }
    }

    const ScreenGrabber& grabber;
    PaintLimits limits;
    juce::Component& target;
    PaintClock clock;
    std::function<void (const PaintClock&)> onSettled;
};

class WindowSession
{
public:
    WindowSession (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& pluginsIn, const PaintLimits& limitsIn)
        : plugins (pluginsIn),
          limits (limitsIn)
    {
    }

    /** Starts one command; `done` is called once it has answered, with false
        once the session should end. */
    void handle (const juce::String& line, std::function<void (bool)> done)
    {
        const auto words = juce::StringArray::fromTokens (line, false);

        if (words[0] == "open")
            return open (std::move (done));

        if (words[0] == "close" || words[0] == "quit")
            return close ([done, keepGoing = words[0] == "close"] { done (keepGoing); });

        if (words[0] == "signal" && (words[1] == "silence" || words[1] == "swing"))
        {
            audio.setSwing (words[1] == "swing");
            answer ("ok signal " + words[1]);
        }
        else
            answer ("error unknown command \"" + line + "\"");

        done (true);
    }

private:
    void open (std::function<void (bool)> done)
    {
        const auto index = (int) editors.size();
        auto& plugin = *plugins[(size_t) index % plugins.size()];

        // One editor per instance at a time, as a host allows.
        if (plugin.getActiveEditor() != nullptr)
        {
            answer ("error instance " + juce::String (index % (int) plugins.size()) + " already shows its editor");
            return done (true);
        }

        const auto start = nowSeconds();
        OpenEditor opened;
        opened.editor.reset (plugin.createEditorIfNeeded());

        if (opened.editor == nullptr)
        {
            answer ("error no editor");
            return done (true);
        }

        // Tiled four to a row, so that every window stays in sight on the screen.
        opened.window = std::make_unique<EditorWindow> (*opened.editor);
        opened.window->setTopLeftPosition (10 + (index % 4) * 520, 10 + (index / 4) * 380);
        auto& editor = *opened.editor;
        editors.push_back (std::move (opened));

        paintTimer = std::make_unique<PaintTimer> (grabber, limits, editor, start, [this, index, done] (const PaintClock& clock) {
            answer ("ok opened " + juce::String (index + 1) + " " + paintReport (clock));
            juce::MessageManager::callAsync ([this, done] {
                paintTimer.reset();
                done (true);
            });
        });
    }

    void close (std::function<void()> done)
    {
        const auto count = editors.size();
        const auto started = juce::Time::getMillisecondCounterHiRes();

        while (! editors.empty())
        {
            editors.back().window.reset();
            editors.back().editor.reset();
            editors.pop_back();
        }

        // How long the host's message thread was held by closing them.
        const auto closeSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        // Let the web views' helpers hear that their windows are gone.
        juce::Timer::callAfterDelay (500, [count, closeSeconds, done] {
            answer ("ok closed " + juce::String ((int) count) + " close_s " + juce::String (closeSeconds, 3));
            done();
        });
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>>& plugins;
    PaintLimits limits;
    ScreenGrabber grabber;
    AudioLoop audio { plugins };
    std::vector<OpenEditor> editors;
    std::unique_ptr<PaintTimer> paintTimer;
};

bool parseLimits (const juce::StringArray& arguments, int& i, PaintLimits& limits)
{
    if (arguments[i] == "--quiet" && i + 1 < arguments.size())
        limits.quietSeconds = arguments[++i].getDoubleValue();
    else if (arguments[i] == "--paint-timeout" && i + 1 < arguments.size())
        limits.timeoutSeconds = arguments[++i].getDoubleValue();
    else
        return false;

    return true;
}

/** Lines from standard input, delivered on the message thread one at a
    time: the next line only once the command before it has answered. The
    reading thread shares its state, so that it may outlive the reader. */
class CommandReader
{
public:
    using Handler = std::function<void (const juce::String&, std::function<void (bool)>)>;

    explicit CommandReader (Handler onLine)
    {
        auto state = std::make_shared<State>();
        state->onLine = std::move (onLine);

        std::thread ([state] {
            std::string line;

            while (std::getline (std::cin, line) && deliver (state, juce::String (line)))
            {
            }

            if (! state->finished)
                deliver (state, "quit");
        }).detach();
    }

private:
    struct State
    {
        Handler onLine;
        juce::WaitableEvent done;
        std::atomic<bool> finished { false };
    };

    static bool deliver (const std::shared_ptr<State>& state, const juce::String& text)
    {
        juce::MessageManager::callAsync ([state, text] {
            state->onLine (text, [state] (bool keepGoing) {
                state->finished = ! keepGoing;
                state->done.signal();
            });
        });
        state->done.wait();
        return ! state->finished;
    }
};
} // namespace

int runWindowsCommand (const juce::StringArray& arguments)
{
    int instances = 1;
    PaintLimits limits;
    juce::String pluginName;

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--instances" && i + 1 < arguments.size())
            instances = juce::jmax (1, arguments[++i].getIntValue());
        else if (! parseLimits (arguments, i, limits))
            pluginName = arguments[i];
    }

    if (pluginName.isEmpty())
    {
        std::fprintf (stderr, "windows: which plug-in?\n");
        return 2;
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::fprintf (stderr, "windows: no DISPLAY\n");
        return 1;
    }

    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;

    if (! loader.describe (pluginName, description, error))
    {
        std::fprintf (stderr, "windows: %s\n", error.toRawUTF8());
        return 1;
    }

    for (int i = 0; i < instances; ++i)
    {
        auto plugin = loader.create (description, sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            std::fprintf (stderr, "windows: %s\n", error.toRawUTF8());
            return 1;
        }

        plugin->setNonRealtime (false);
        plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
        plugins.push_back (std::move (plugin));
    }

    {
        WindowSession session (plugins, limits);
        CommandReader reader ([&session] (const juce::String& line, std::function<void (bool)> done) {
            session.handle (line, [done] (bool keepGoing) {
                if (! keepGoing)
                    juce::MessageManager::getInstance()->stopDispatchLoop();

                done (keepGoing);
            });
        });

        answer ("ok ready " + description.name + " instances " + juce::String (instances));
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    for (auto& plugin : plugins)
        plugin->releaseResources();

    answer ("ok quit");
    return 0;
}

namespace
{
/** The area on screen of a mapped top-level window of the process, if any. */
juce::Rectangle<int> findWindowOf (Display* display, long pid)
{
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    juce::Rectangle<int> found;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return found;

    for (unsigned int i = 0; i < count && found.isEmpty(); ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
            && data != nullptr)
        {
            const auto owner = items == 1 && format == 32 ? (long) *reinterpret_cast<unsigned long*> (data) : -1L;
            XFree (data);
            XWindowAttributes attributes {};

            if (owner == pid && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.width >= 100 && attributes.height >= 100)
                found = { attributes.x, attributes.y, attributes.width, attributes.height };
        }
    }

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

int runWatchWindowCommand (const juce::StringArray& arguments)
{
    PaintLimits limits;

    for (int i = 0; i < arguments.size(); ++i)
        if (! parseLimits (arguments, i, limits))
            return 2;

    ScreenGrabber grabber;

    if (! grabber.isValid())
    {
        std::fprintf (stderr, "watch-window: no display\n");
        return 1;
    }

    answer ("ok ready");
    std::string line;

    if (! std::getline (std::cin, line))
        return 1;

    const auto words = juce::StringArray::fromTokens (juce::String (line), false);
    const auto pid = words[0].getLargeIntValue();

    // The program's start, on this process's clock.
    const auto start = nowSeconds() - (double) (juce::Time::currentTimeMillis() - words[1].getLargeIntValue()) / 1000.0;

    const auto clock = timePaint (
        grabber, start, [&] { return findWindowOf (grabber.getDisplay(), (long) pid); },
        [] { std::this_thread::sleep_for (std::chrono::milliseconds (4)); }, limits);

    answer ("ok opened 1 " + paintReport (clock));
    return 0;
}

} // namespace plughost
