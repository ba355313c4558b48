/*
 * Gathers what the GUI tests need to know from the editor's web page and turns it into plain text.
 * The script runs inside the page and answers with one JSON string; the C++ helpers find the web
 * view among the editor's children, put text into a file and give a window's number. They keep no
 * state between calls.
 */
#include "PageFacts.h"

namespace fernwell::editorwindow
{
// Rectangles are in CSS pixels from the viewport's corner, so devicePixelRatio comes along to
// convert them: at 2, x 10 is device pixel 20. A missing element gives null instead of an
// exception.
const char* const pageFactsScript = R"js(
(() => {
    const rect = (element) => {
        if (! element) return null;
        const r = element.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
    };
    const byId = (id) => document.getElementById(id);
    const needle = byId('vu_needle');
    const angle = needle ? /rotate\(([-0-9.e]+)deg\)/.exec(needle.style.transform) : null;
    const active = document.querySelector('.preset-dropdown-item.active');
    const dropdown = byId('preset-dropdown');

    return JSON.stringify({
        devicePixelRatio: window.devicePixelRatio,
        presetName: byId('preset-name') ? byId('preset-name').textContent : null,
        listItems: document.querySelectorAll('.preset-dropdown-item').length,
        activeItem: active ? active.textContent : null,
        dropdownOpen: !! (dropdown && dropdown.classList.contains('show')),
        needleAngle: angle ? parseFloat(angle[1]) : null,
        meter: rect(document.querySelector('.vu-meter')),
        presetDisplay: rect(byId('preset-display')),
        dropdown: rect(dropdown),
        activeItemRect: rect(active),
        knobs: ['CHARACTER', 'LPFREQ', 'WET', 'DRY', 'DECAY', 'SIZE'].map((id) => {
            const knob = byId(id + '-knob');
            const vine = byId(id + '-vine');
            const value = byId(id + '-value');
            return {
                id: id,
                rect: rect(knob ? knob.querySelector('.knob-visual') : null),
                valueRect: rect(value),
                valueText: value ? value.textContent : null,
                dashOffset: vine ? parseFloat(getComputedStyle(vine).strokeDashoffset) : null
            };
        })
    });
})()
)js";

// Looks at direct children only and gives null if none is a web view; the editor keeps ownership.
juce::WebBrowserComponent* findWebView (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* webView = dynamic_cast<juce::WebBrowserComponent*> (child))
            return webView;

    return nullptr;
}

bool writeAtomically (const juce::File& file, const juce::String& text)
{
    // Written beside the target and then renamed, so a waiting reader never finds half a text.
    const auto pending = file.getSiblingFile (file.getFileName() + ".tmp");
    return pending.replaceWithText (text, false, false, "\n") && pending.moveFileTo (file);
}

juce::String windowIdOf (juce::Component& window)
{
    // On X11 the handle is the window's ID; without a peer the result is "0".
    const auto* peer = window.getPeer();
    return juce::String ((juce::pointer_sized_uint) (peer != nullptr ? peer->getNativeHandle() : nullptr));
}
} // namespace fernwell::editorwindow
