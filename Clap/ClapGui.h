// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/ext/gui.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace fernwell::clap
{
class Plugin;

/** The editor in a window of the host's: X11 only, embedded (never
    floating), at a fixed size.

    The host's calls arrive on its main thread. Where the host drives JUCE's
    loop (timer-support or posix-fd-support) that thread is JUCE's message
    thread and the calls act at once; in a host that offers neither, JUCE's
    own message thread runs the editor and every call waits for it to be done
    there.
*/
class Gui
{
public:
    explicit Gui (Plugin& owner);
    ~Gui();

    static const clap_plugin_gui_t* extension() noexcept;

    bool setScale (double scale);
    bool getSize (uint32_t& width, uint32_t& height);
    bool setParent (unsigned long window);
    bool show();
    bool hide();

    /** The editor's size in the host's pixels at a scale. */
    static void sizeAt (double scale, uint32_t& width, uint32_t& height) noexcept;

private:
    class Holder;

    Plugin& owner;
    std::unique_ptr<Holder> holder;
    double scale = 1.0;
};
} // namespace fernwell::clap
