// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScreenshotChecks.h"

#include "PixelTools.h"

#include <set>

namespace fernwell::editorwindow
{
namespace
{
// Colours the page draws once it has heard from the plug-in.
// clang-format off
constexpr Rgb needleAtFullScale { 139, 0, 0 };      // the needle pinned right, after an outputLevel event
constexpr Rgb needleAtRest      { 60, 92, 26 };     // where it starts, pointing left
constexpr Rgb vine              { 0x5a, 0x7a, 0x6a }; // a knob's value ring, after its relay's value
constexpr Rgb listBackground    { 254, 247, 218 };  // the open preset list, rgba(255, 248, 220, 0.98)
constexpr Rgb activeItem        { 210, 216, 165 };  // rgba(107, 142, 35, 0.3) over the list: the current preset
constexpr Rgb frame             { 0x5c, 0x40, 0x33 }; // the panel's border
// clang-format on

void checkNeedle (Checks& checks, const juce::Image& shot, const juce::var& page, double scale)
{
    if (page["meter"].isVoid())
        return checks.expect (false, "the page reports its meter", "no meter");

    const auto meter = pageRect (page["meter"], scale);
    const auto centre = meter.getCentre();

    // The needle is 40 px long from the centre; the pivot disc covers its first 6 px.
    const juce::Rectangle<int> rightOfPivot (centre.x + 8, centre.y - 3, 24, 7);
    const juce::Rectangle<int> leftOfPivot (centre.x - 32, centre.y - 3, 24, 7);

    const auto red = countPixels (shot, rightOfPivot, [] (juce::Colour c) {
        return c.getRed() >= 100 && c.getRed() - c.getGreen() >= 70 && c.getGreen() <= 45 && c.getBlue() <= 45;
    });
    const auto resting = countPixels (shot, leftOfPivot, [] (juce::Colour c) { return near (c, needleAtRest, 25); });

    checks.expect (red >= 20, "the needle lies right of the pivot in dark red (an outputLevel event of 0 dB or more arrived)",
                   juce::String (red) + " dark red pixels, expected 20 or more; colour at the needle "
                       + shot.getPixelAt (centre.x + 20, centre.y).toDisplayString (false));
    checks.expect (resting < 5, "no needle is left at rest", juce::String (resting) + " resting-needle pixels left of the pivot");
}

void checkVines (Checks& checks, const juce::Image& shot, const juce::var& page, double scale)
{
    const auto* knobs = page["knobs"].getArray();

    if (knobs == nullptr || knobs->size() != 6)
        return checks.expect (false, "the page reports its six knobs", "knobs missing");

    for (const auto& knob : *knobs)
    {
        if (knob["rect"].isVoid())
        {
            checks.expect (false, "knob " + knob["id"].toString() + " is on the page", "missing");
            continue;
        }

        const auto area = pageRect (knob["rect"], scale);
        const auto count = countPixels (shot, area, [] (juce::Colour c) { return near (c, vine, 18); });

        // Even the shortest ring of the preset (0.32 of the sweep) covers about 100 px.
        checks.expect (count >= 30, "knob " + knob["id"].toString() + " shows its value ring (its relay's value arrived)",
                       juce::String (count) + " ring pixels, expected 30 or more");
    }
}

void checkList (Checks& checks, const juce::Image& shot, const juce::var& page, double scale)
{
    if (page["presetDisplay"].isVoid() || page["activeItemRect"].isVoid())
        return checks.expect (false, "the open list marks the current preset", "no active item on the page");

    // Below the preset display, the open list covers the knobs with its
    // background; a list of the factory presets is taller than 180 px.
    const auto display = pageRect (page["presetDisplay"], scale);
    const juce::Rectangle<int> below (display.getX() + 4, display.getBottom() + 6, display.getWidth() - 8, 180);
    const auto listed = countPixels (shot, below, [] (juce::Colour c) {
        return near (c, listBackground, 12) || near (c, activeItem, 16);
    });

    checks.expect (listed * 100 >= below.getWidth() * below.getHeight() * 50,
                   "an open list of presets hangs under the preset display (getPresetList's result arrived)",
                   juce::String (listed) + " of " + juce::String (below.getWidth() * below.getHeight()) + " pixels are list background");

    // The mark's green is close to the type selector's, which the open list
    // covers: so the item under the marked one must show plain list background.
    const auto isMark = [] (juce::Colour c) { return near (c, activeItem, 16); };
    const auto item = pageRect (page["activeItemRect"], scale);
    const auto nextItem = item.translated (0, item.getHeight());
    const auto area = item.getWidth() * item.getHeight();
    const auto marked = countPixels (shot, item, isMark);
    const auto markedBelow = countPixels (shot, nextItem, isMark);
    const auto plainBelow = countPixels (shot, nextItem, [] (juce::Colour c) { return near (c, listBackground, 12); });

    checks.expect (marked * 100 >= area * 40 && markedBelow * 100 < area * 10 && plainBelow * 100 >= area * 50,
                   "the current preset, and only it, is marked in the list (getCurrentPreset's result arrived)",
                   juce::String (marked) + " of " + juce::String (area) + " pixels of " + item.toString() + " carry the mark; the next item has "
                       + juce::String (markedBelow) + " marked and " + juce::String (plainBelow) + " plain");
}
} // namespace

int checkEditorScreenshots (const juce::File& folder)
{
    Checks checks;
    const auto shot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor-window.png"));
    const auto listShot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("editor-window-list.png"));
    const auto page = readPage (folder.getChildFile ("page.json"));
    const auto listPage = readPage (folder.getChildFile ("page-list.json"));

    if (! shot.isValid())
    {
        checks.expect (false, "a screenshot of the editor window exists", "none");
        return checks.failures;
    }

    checks.expect (shot.getWidth() == 500 && shot.getHeight() == 350, "the editor's window is 500 x 350",
                   juce::String (shot.getWidth()) + " x " + juce::String (shot.getHeight()));

    if (! page.isObject())
    {
        checks.expect (false, "the page answered the test's questions", "no answer: an error page or no bridge");
        return checks.failures;
    }

    const auto scale = devicePixelRatioOf (page);
    checkNeedle (checks, shot, page, scale);
    checkVines (checks, shot, page, scale);

    if (! listShot.isValid() || ! listPage.isObject())
        checks.expect (false, "a screenshot with the preset list open exists", "none");
    else
        checkList (checks, listShot, listPage, scale);

    return checks.failures;
}

int checkStandaloneScreenshot (const juce::File& screenshot)
{
    Checks checks;
    const auto shot = juce::ImageFileFormat::loadFrom (screenshot);

    if (! shot.isValid())
    {
        checks.expect (false, "a screenshot of the Standalone exists", screenshot.getFullPathName());
        return checks.failures;
    }

    // An empty web view is one flat colour; the page has a paper texture and
    // a 3 px frame of 2 x (500 + 350) x 3 pixels.
    std::set<juce::uint32> colours;

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            colours.insert (shot.getPixelAt (x, y).getARGB());

    const auto framePixels = countPixels (shot, shot.getBounds(), [] (juce::Colour c) { return near (c, frame, 8); });

    checks.expect (colours.size() >= 1000, "the window shows a textured page, not an empty view",
                   juce::String ((int) colours.size()) + " distinct colours");
    checks.expect (framePixels >= 4000, "the window shows the page's frame", juce::String (framePixels) + " frame pixels");

    // The default dry level alone draws a full value ring of about 300 px.
    const auto rings = countPixels (shot, shot.getBounds(), [] (juce::Colour c) { return near (c, vine, 18); });
    checks.expect (rings >= 300, "the knobs show value rings (the relays reached the page)", juce::String (rings) + " ring pixels");
    return checks.failures;
}
} // namespace fernwell::editorwindow
