// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ClapGui.h"

#include "ClapPlugin.h"
#include "HostEventLoop.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace fernwell::clap
{
namespace
{
// Puts the plug-in's JUCE editor inside an X11 window of the host and answers the CLAP GUI calls
// for it. The static table from Gui::extension checks its arguments and that a GUI exists, then
// forwards to the Gui of that plug-in. Gui does its component work on JUCE's message thread
// through onMessageThread and keeps the host's scale, while Holder owns the editor and follows its
// size. A GUI has to be created before it is scaled, parented or shown, and it has to go before
// the processor its Holder refers to.
constexpr int editorWidth = 500;
constexpr int editorHeight = 350;

/** Runs fn on JUCE's message thread and waits for it. */
template <typename Fn>
auto onMessageThread (Fn&& fn) -> decltype (fn())
{
    // Already on the message thread, fn runs directly; there is nothing to wait for.
    if (HostEventLoop::isMessageThread())
        return fn();

    using Result = decltype (fn());
    // Carries fn in and its result out through the one void pointer JUCE passes. It can live on
    // this stack frame because the call below blocks until the function has run. The result starts
    // value-initialised, so a bool reads false if fn is not run, and fn has to return something: a
    // void Result would not compile.
    struct Call
    {
        Fn& fn;
        Result result {};
    } call { fn };

    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* data) -> void* {
            auto& c = *static_cast<Call*> (data);
            c.result = c.fn();
            return nullptr;
        },
        &call);
    return call.result;
}

bool isX11 (const char* api) noexcept
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}
} // namespace

/** The window JUCE puts into the host's: it holds the editor, scaled. */
class Gui::Holder final : public juce::Component
{
public:
    explicit Holder (juce::AudioProcessor& processorIn)
        : processor (processorIn),
          editor (processor.createEditorIfNeeded())
    {
        setOpaque (true);

        if (editor != nullptr)
            addAndMakeVisible (*editor);

        fitEditor();
    }

    ~Holder() override
    {
        // The processor keeps a pointer to its active editor, so it has to be told while the
        // editor still exists.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        removeFromDesktop();
        editor.reset();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    /** The scale JUCE itself draws this window at on its display. */
    double displayScale() const
    {
        // A peer exists only once the window is on the desktop. Before that the primary display's
        // scale stands in, and 1.0 if there is no display.
        if (auto* peer = getPeer())
            return peer->getPlatformScaleFactor();

        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->scale;

        return 1.0;
    }

    // For a host scale of 2 on a display JUCE draws at 1.25, the editor gets 2 / 1.25 = 1.6. A 500
    // by 350 editor then makes this window 800 by 560 in JUCE's units, which getSize reports as
    // 1000 by 700 pixels.
    void setHostScale (double scale)
    {
        if (editor == nullptr)
            return;

        // JUCE scales by the display's own factor already; the editor's
        // transform makes up the rest of the host's scale.
        editor->setScaleFactor ((float) (scale / displayScale()));
        fitEditor();
    }

    void fitEditor()
    {
        if (editor == nullptr)
            return;

        // The editor's own bounds leave out its scale transform; getLocalArea applies it, so the
        // window is sized to what is really drawn.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        editor->setTopLeftPosition (0, 0);
        setSize (area.getWidth(), area.getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

Gui::Gui (Plugin& ownerIn)
    : owner (ownerIn)
{
    onMessageThread ([this] {
        holder = std::make_unique<Holder> (owner.processor());
        // Starting from the display's scale gives the editor a factor of 1 if the host sets no
        // scale before setParent applies this one.
        scale = holder->displayScale();
        return true;
    });
}

Gui::~Gui()
{
    onMessageThread ([this] {
        holder.reset();
        return true;
    });
}

void Gui::sizeAt (double s, uint32_t& width, uint32_t& height) noexcept
{
    // Rounds to the nearest pixel, halves upwards: at 1.25 the size is 625 by 438, from 437.5.
    width = (uint32_t) std::lround (editorWidth * s);
    height = (uint32_t) std::lround (editorHeight * s);
}

bool Gui::setScale (double newScale)
{
    // The scale becomes a factor of the editor's transform, so zero, negative, infinite and NaN
    // values are refused before anything changes.
    if (! std::isfinite (newScale) || newScale <= 0.0)
        return false;

    return onMessageThread ([this, newScale] {
        scale = newScale;
        holder->setHostScale (scale);
        return true;
    });
}

bool Gui::getSize (uint32_t& width, uint32_t& height)
{
    return onMessageThread ([this, &width, &height] {
        // The window's real size: its size in JUCE's units at the display's scale.
        const auto displayScale = holder->displayScale();
        width = (uint32_t) std::lround (holder->getWidth() * displayScale);
        height = (uint32_t) std::lround (holder->getHeight() * displayScale);
        return true;
    });
}

bool Gui::setParent (unsigned long window)
{
    if (window == 0)
        return false;

    return onMessageThread ([this, window] {
        if (! holder->hasEditor())
            return false;

        // Hidden and taken off the desktop first, so a second call moves the window to the new
        // parent. It stays hidden until show().
        holder->setVisible (false);
        holder->removeFromDesktop();
        holder->addToDesktop (0, (void*) (juce::pointer_sized_uint) window);
        // Applied again after addToDesktop, because displayScale() now reads the new peer, whose
        // factor can differ from the primary display's used until then.
        holder->setHostScale (scale);
        return true;
    });
}

bool Gui::show()
{
    return onMessageThread ([this] {
        holder->setVisible (true);
        return true;
    });
}

bool Gui::hide()
{
    return onMessageThread ([this] {
        holder->setVisible (false);
        return true;
    });
}

// Defined where Gui is a complete type, so that delete runs its destructor.
void Plugin::GuiDeleter::operator() (Gui* g) const
{
    delete g;
}

const clap_plugin_gui_t* Gui::extension() noexcept
{
    static const clap_plugin_gui_t gui {
        // is_api_supported
        [] (const clap_plugin_t*, const char* api, bool isFloating) { return isX11 (api) && ! isFloating; },
        // get_preferred_api
        [] (const clap_plugin_t*, const char** api, bool* isFloating) {
            if (api != nullptr)
                *api = CLAP_WINDOW_API_X11;
            if (isFloating != nullptr)
                *isFloating = false;
            return true;
        },
        // create
        [] (const clap_plugin_t* p, const char* api, bool isFloating) {
            auto& plugin = Plugin::from (p);

            // A second create is refused while a GUI exists; the host has to destroy the first
            // one.
            if (! isX11 (api) || isFloating || plugin.gui != nullptr || ! plugin.requireMainThread ("gui create"))
                return false;

            plugin.gui.reset (new Gui (plugin));
            return true;
        },
        // destroy
        [] (const clap_plugin_t* p) { Plugin::from (p).gui.reset(); },
        // set_scale
        [] (const clap_plugin_t* p, double s) {
            auto& plugin = Plugin::from (p);
            return plugin.gui != nullptr && plugin.gui->setScale (s);
        },
        // get_size
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
            auto& plugin = Plugin::from (p);
            return plugin.gui != nullptr && width != nullptr && height != nullptr && plugin.gui->getSize (*width, *height);
        },
        // can_resize
        [] (const clap_plugin_t*) { return false; },
        // get_resize_hints
        [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
            if (hints == nullptr)
                return false;

            *hints = {};
            hints->can_resize_horizontally = false;
            hints->can_resize_vertically = false;
            hints->preserve_aspect_ratio = true;
            hints->aspect_ratio_width = editorWidth;
            hints->aspect_ratio_height = editorHeight;
            return true;
        },
        // adjust_size: the one size there is
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
            auto& plugin = Plugin::from (p);
            return plugin.gui != nullptr && width != nullptr && height != nullptr && plugin.gui->getSize (*width, *height);
        },
        // set_size: only to the size it has
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height) {
            auto& plugin = Plugin::from (p);
            uint32_t w = 0, h = 0;
            // w and h are compared only after getSize has filled them, as the && stops at the
            // first failure.
            return plugin.gui != nullptr && plugin.gui->getSize (w, h) && w == width && h == height;
        },
        // set_parent
        [] (const clap_plugin_t* p, const clap_window_t* window) {
            auto& plugin = Plugin::from (p);
            return plugin.gui != nullptr && window != nullptr && isX11 (window->api) && plugin.gui->setParent (window->x11);
        },
        // set_transient: embedded only
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        // suggest_title
        [] (const clap_plugin_t*, const char*) {},
        // show
        [] (const clap_plugin_t* p) {
            auto& plugin = Plugin::from (p);
            return plugin.gui != nullptr && plugin.gui->show();
        },
        // hide
        [] (const clap_plugin_t* p) {
            auto& plugin = Plugin::from (p);
            return plugin.gui != nullptr && plugin.gui->hide();
        }
    };

    return &gui;
}
} // namespace fernwell::clap
