// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PageFacts.h"

namespace fernwell::editorwindow
{
// Gathers what the page shows in a single evaluation and carries it out to files that another
// process can read. A caller gets the web view from findWebView, evaluates the script in it and
// parses the JSON string that comes back; writeAtomically then stores what was learnt, and
// windowIdOf tells which window to look at. An element the page lacks is reported as null instead
// of ending the script, so a reader must test a fact before using it. A needle styled
// rotate(45deg) gives a needleAngle of 45.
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
    const nameText = byId('preset-name');

    // The preset name as set: its lines, its width, the width its box offers
    // it, and the width of the same text at the same size and weight in
    // EB Garamond and in DejaVu Serif, the much wider face the engines fall
    // back on. A canvas falls back as the page does when a face is missing,
    // so the two widths differ only where EB Garamond is installed.
    const setting = (element) => {
        if (! element) return null;
        const style = getComputedStyle(element);
        const box = element.parentElement;
        const boxStyle = getComputedStyle(box);
        const canvas = document.createElement('canvas').getContext('2d');
        const widthIn = (family) => {
            canvas.font = style.fontStyle + ' ' + style.fontWeight + ' ' + style.fontSize + ' ' + family;
            return canvas.measureText(element.textContent).width;
        };
        return {
            lines: element.getClientRects().length,
            width: element.getBoundingClientRect().width,
            room: box.clientWidth - parseFloat(boxStyle.paddingLeft) - parseFloat(boxStyle.paddingRight),
            widthInEBGaramond: widthIn('"EB Garamond"'),
            widthInDejaVuSerif: widthIn('"DejaVu Serif"')
        };
    };

    return JSON.stringify({
        devicePixelRatio: window.devicePixelRatio,
        presetName: byId('preset-name') ? byId('preset-name').textContent : null,
        listItems: document.querySelectorAll('.preset-dropdown-item').length,
        activeItem: active ? active.textContent : null,
        dropdownOpen: !! (dropdown && dropdown.classList.contains('show')),
        needleAngle: angle ? parseFloat(angle[1]) : null,
        meter: rect(document.querySelector('.vu-meter')),
        presetDisplay: rect(byId('preset-display')),
        presetNameSetting: setting(nameText),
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
                // What the page set, in the ring's own units: WebKit's computed
                // style divides SVG lengths by the view's zoom level.
                dashOffset: vine ? parseFloat(vine.getAttribute('stroke-dashoffset')) : null
            };
        })
    });
})()
)js";

// Looks only at the editor's direct children and returns the first web view among them. The editor
// keeps ownership.
juce::WebBrowserComponent* findWebView (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* webView = dynamic_cast<juce::WebBrowserComponent*> (child))
            return webView;

    // Callers must expect null and try again later, as the reporter's timer does.
    return nullptr;
}

bool writeAtomically (const juce::File& file, const juce::String& text)
{
    // The pending file, such as names.txt.tmp for names.txt, lies in the same folder, so moving it
    // is a rename and not a copy that could be read half done.
    const auto pending = file.getSiblingFile (file.getFileName() + ".tmp");
    // The move happens only after the whole text was written, so a failed write leaves an earlier
    // file as it was. The text is UTF-8 without a byte order mark, with plain newlines.
    return pending.replaceWithText (text, false, false, "\n") && pending.moveFileTo (file);
}

juce::String windowIdOf (juce::Component& window)
{
    const auto* peer = window.getPeer();
    // Going through an integer makes the string a decimal number. A window without a peer, one not
    // on the desktop, gives 0.
    return juce::String ((juce::pointer_sized_uint) (peer != nullptr ? peer->getNativeHandle() : nullptr));
}
} // namespace fernwell::editorwindow
