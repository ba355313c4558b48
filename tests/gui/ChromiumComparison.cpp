// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ChromiumComparison.h"

#include "PixelTools.h"
#include "PresetNames.h"

#include <cmath>

namespace fernwell::editorwindow
{
namespace
{
// What the two engines are allowed to disagree on, from measuring WebKitGTK
// 2.50 (Xvfb) against Chromium 156 (headless) on this page at scale 1, with
// the comparison below (aligned on each engine's layout, one pixel of
// slack). A pixel differs when its largest channel difference exceeds
// `channel`; a region matches while at most `share` of its pixels differ.
struct Tolerance
{
    int channel;
    double share;
};

// Rings (and the paper, flower and track under them): the largest
// difference measured was 17 and most rings stay under 12; no pixel over 24.
// WET moved from 0.25 to 0.80 on one side makes 172 of 2756 pixels (6.2 %)
// differ by more than 32.
constexpr Tolerance ringTolerance { 32, 0.005 };

// Text (value texts, the meter's scale labels): WebKit draws glyphs heavier
// and darker. Value texts measured up to 42 and never over 48; the meter,
// whose labels are most of its difference, had 23 of 10100 pixels (0.23 %)
// over 48, the largest 85. A needle moved from rest to full scale changes
// about 160 pixels (1.6 %). A different value text in the muted 10 px type
// stays under 40 (25 % against 80 %), so texts are also compared as text.
constexpr Tolerance textTolerance { 48, 0.005 };

constexpr Rgb vine { 0x5a, 0x7a, 0x6a }; // a knob's value ring

enum class Kind
{
    ring,
    value,
    meter
};

struct Region
{
    juce::String knob; // empty for the meter
    Kind kind;
    juce::String name;
    juce::var webkit, chromium; // the knob's facts, or the meter's rectangle
};

juce::Array<Region> regionsOf (const juce::var& webkitPage, const juce::var& chromiumPage)
{
    juce::Array<Region> regions;
    const auto* webkitKnobs = webkitPage["knobs"].getArray();
    const auto* chromiumKnobs = chromiumPage["knobs"].getArray();

    if (webkitKnobs != nullptr && chromiumKnobs != nullptr)
    {
        for (const auto& knob : *webkitKnobs)
        {
            for (const auto& other : *chromiumKnobs)
            {
                if (other["id"] != knob["id"])
                    continue;

                regions.add ({ knob["id"].toString(), Kind::ring, knob["id"].toString() + " ring", knob, other });
                regions.add ({ knob["id"].toString(), Kind::value, knob["id"].toString() + " value", knob, other });
            }
        }
    }

    regions.add ({ {}, Kind::meter, "meter", webkitPage["meter"], chromiumPage["meter"] });
    return regions;
}

struct Difference
{
    int pixels = 0, differing = 0, largest = 0;

    double share() const { return pixels > 0 ? (double) differing / pixels : 1.0; }
};

int channelDifference (juce::Colour p, juce::Colour q)
{
    return juce::jmax (std::abs (p.getRed() - q.getRed()),
                       std::abs (p.getGreen() - q.getGreen()),
                       std::abs (p.getBlue() - q.getBlue()));
}

// How far a pixel is from the closest colour within `slack` pixels of the
// same point in the other picture.
int distanceToNeighbourhood (juce::Colour p, const juce::Image& other, juce::Point<int> centre, int slack)
{
    auto nearest = 255;

    for (int dy = -slack; dy <= slack; ++dy)
        for (int dx = -slack; dx <= slack; ++dx)
            if (other.getBounds().contains (centre.x + dx, centre.y + dy))
                nearest = juce::jmin (nearest, channelDifference (p, other.getPixelAt (centre.x + dx, centre.y + dy)));

    return nearest;
}

// The engines place edges and glyphs a fraction of a pixel apart, which a
// strict pixel-for-pixel comparison counts as a difference all along every
// edge. So a pixel differs only when neither picture has its colour within
// one pixel of the same point in the other; checking both ways keeps a thin
// line that one picture has and the other lacks a difference (a vine of 3 px
// next to paper would otherwise find the paper beside it). Chromium's pixels
// are taken at the element's place in Chromium's own layout, the offset.
//
// The paper and the flowers behind an element stay where the page puts them
// while the element itself moves with each engine's layout; where the two
// layouts drift apart by more than a pixel (WebKit's zoomed layout at a
// scale between whole numbers, below), a pixel also matches when it matches
// Chromium's at the same point of the page, the background's alignment.
int symmetricDistance (const juce::Image& webkit, const juce::Image& chromium, juce::Point<int> here,
                       juce::Point<int> there, int slack)
{
    if (! chromium.getBounds().contains (there))
        return 255;

    return juce::jmax (distanceToNeighbourhood (webkit.getPixelAt (here.x, here.y), chromium, there, slack),
                       distanceToNeighbourhood (chromium.getPixelAt (there.x, there.y), webkit, here, slack));
}

Difference compareArea (const juce::Image& webkit, const juce::Image& chromium, juce::Rectangle<int> area,
                        juce::Point<int> offset, int channelTolerance, int slack)
{
    Difference d;
    area = area.getIntersection (webkit.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const juce::Point<int> here (x, y);
            auto difference = symmetricDistance (webkit, chromium, here, here + offset, slack);

            if (std::abs (offset.x) > 1 || std::abs (offset.y) > 1)
                difference = juce::jmin (difference, symmetricDistance (webkit, chromium, here, here, slack));

            ++d.pixels;
            d.differing += difference > channelTolerance ? 1 : 0;
            d.largest = juce::jmax (d.largest, difference);
        }
    }

    return d;
}

// The engines may lay out a fraction of a pixel apart: WebKit rounds line
// boxes to whole pixels, so below the two-line title (2 x 19.2 px) its
// knobs and meter sit 0.625 px lower than Chromium's. Zoomed to a scale
// between whole numbers, WebKit rounds each line box to whole device pixels
// instead, up to two thirds of a CSS pixel a line: measured at 1.25, 1.5 and
// 1.75, the lower row of knobs, their values and the meter sit up to 2.4 CSS
// px higher.
bool isWholeScale (double scale)
{
    return std::abs (scale - std::round (scale)) < 1.0e-6;
}

bool sameRect (const juce::var& a, const juce::var& b, double scale = 1.0)
{
    const auto allowed = isWholeScale (scale) ? 1.0 : 2.5;

    for (auto* key : { "x", "y", "w", "h" })
        if (std::abs ((double) a[key] - (double) b[key]) > allowed)
            return false;

    return true;
}

// The picture's fine detail: the mean absolute Laplacian of its grey levels
// (0 to 255). A page drawn at the device's resolution has as much as
// Chromium's picture of it; one drawn smaller and stretched has its edges
// spread over more pixels and much less (measured on this page: WebKit 1.00
// to 1.13 times Chromium's at scales 1 to 2, WebKit's picture at scale 1
// stretched 0.48 to 0.67 times).
double fineDetail (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds().reduced (1));
    const auto grey = [&] (int x, int y) {
        const auto c = image.getPixelAt (x, y);
        return 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
    };

    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += std::abs (4.0 * grey (x, y) - grey (x - 1, y) - grey (x + 1, y) - grey (x, y - 1) - grey (x, y + 1));

    return area.isEmpty() ? 0.0 : sum / (double) (area.getWidth() * area.getHeight());
}

constexpr double leastDetailShare = 0.85;

juce::String describeRect (const juce::var& r)
{
    return juce::String ((double) r["x"], 2) + ", " + juce::String ((double) r["y"], 2) + ", "
           + juce::String ((double) r["w"], 2) + " x " + juce::String ((double) r["h"], 2);
}
} // namespace

int compareWithChromium (const juce::File& folder, const juce::String& webkitState,
                         const juce::String& chromiumState, const juce::StringArray& expectedToDiffer)
{
    Checks checks;
    const auto webkitShot = juce::ImageFileFormat::loadFrom (folder.getChildFile (webkitState + ".png"));
    const auto chromiumShot = juce::ImageFileFormat::loadFrom (folder.getChildFile (chromiumState + ".png"));
    const auto webkitPage = readPage (folder.getChildFile (webkitState + ".json"));
    const auto chromiumPage = readPage (folder.getChildFile (chromiumState + ".json"));

    if (! webkitShot.isValid() || ! chromiumShot.isValid() || ! webkitPage.isObject() || ! chromiumPage.isObject())
    {
        checks.expect (false, "both screenshots and both pages' facts exist", webkitState + ", " + chromiumState);
        return checks.failures;
    }

    const auto scale = devicePixelRatioOf (webkitPage);

    // At a scale between whole numbers the two round a size of half a pixel
    // (350 x 1.75) each its own way.
    const auto sizeSlack = isWholeScale (scale) ? 0 : 1;
    const auto sameSize = std::abs (webkitShot.getWidth() - chromiumShot.getWidth()) <= sizeSlack
                          && std::abs (webkitShot.getHeight() - chromiumShot.getHeight()) <= sizeSlack;
    checks.expect (sameSize && std::abs (devicePixelRatioOf (chromiumPage) - scale) < 1.0e-9,
                   "both pictures have the same size and device scale",
                   webkitShot.getBounds().toString() + " at " + juce::String (scale) + ", "
                       + chromiumShot.getBounds().toString() + " at " + juce::String (devicePixelRatioOf (chromiumPage)));

    // Both engines set the page in one face, the designed one: Chromium names
    // the face it drew with, WebKit's is told by the text's width, and the
    // same name is about as wide in both. WebKitGTK rounds each glyph's
    // advance to a whole pixel where Chromium keeps fractions ("Default":
    // 36 px against 34.86 px); the fallback face is some 25 % wider.
    expectSetInEbGaramond (checks, webkitPage["presetNameSetting"], "WebKit");
    expectSetInEbGaramond (checks, chromiumPage["presetNameSetting"], "Chromium");

    const auto chromiumFaces = chromiumPage["presetNameFaces"];
    const auto* faceList = chromiumFaces.getArray();
    checks.expect (faceList != nullptr && faceList->size() == 1 && (*faceList)[0].toString().startsWith ("EB Garamond"),
                   "Chromium drew the preset name in EB Garamond", juce::JSON::toString (chromiumFaces, true));

    const auto webkitWidth = (double) webkitPage["presetNameSetting"]["width"];
    const auto chromiumWidth = (double) chromiumPage["presetNameSetting"]["width"];
    checks.expect (webkitPage["presetName"].toString() == chromiumPage["presetName"].toString()
                       && std::abs (webkitWidth - chromiumWidth) <= juce::jmax (1.0, 0.05 * chromiumWidth),
                   "the preset name is as wide in both engines, within 5 %",
                   "\"" + webkitPage["presetName"].toString() + "\" " + juce::String (webkitWidth, 2) + " px in WebKit, \""
                       + chromiumPage["presetName"].toString() + "\" " + juce::String (chromiumWidth, 2) + " px in Chromium");

    const auto common = webkitShot.getBounds().getIntersection (chromiumShot.getBounds());
    const auto webkitDetail = fineDetail (webkitShot, common);
    const auto chromiumDetail = fineDetail (chromiumShot, common);
    checks.expect (webkitDetail >= leastDetailShare * chromiumDetail,
                   "WebKit drew the page at the device's resolution: its fine detail is at least "
                       + juce::String (juce::roundToInt (leastDetailShare * 100.0)) + " % of Chromium's",
                   "mean absolute Laplacian " + juce::String (webkitDetail, 2) + " in WebKit, " + juce::String (chromiumDetail, 2)
                       + " in Chromium: " + juce::String (chromiumDetail > 0.0 ? webkitDetail / chromiumDetail : 0.0, 2));

    const auto regions = regionsOf (webkitPage, chromiumPage);
    checks.expect (regions.size() == 13, "both pages report six knobs and the meter", juce::String (regions.size()) + " regions");

    for (const auto& region : regions)
    {
        const auto webkitRect = region.kind == Kind::meter ? region.webkit : region.webkit[region.kind == Kind::ring ? "rect" : "valueRect"];
        const auto chromiumRect = region.kind == Kind::meter ? region.chromium : region.chromium[region.kind == Kind::ring ? "rect" : "valueRect"];

        if (! webkitRect.isObject() || ! chromiumRect.isObject())
        {
            checks.expect (false, region.name + " is on both pages", "missing");
            continue;
        }

        checks.expect (sameRect (webkitRect, chromiumRect, scale),
                       region.name + " lies within " + (isWholeScale (scale) ? "a pixel" : "2.5 pixels") + " of the same place in both engines",
                       "WebKit " + describeRect (webkitRect) + ", Chromium " + describeRect (chromiumRect));

        const auto shouldDiffer = region.knob.isNotEmpty() && expectedToDiffer.contains (region.knob);
        const auto pair = webkitState + " and " + chromiumState;

        if (region.kind == Kind::value)
        {
            const auto webkitText = region.webkit["valueText"].toString();
            const auto chromiumText = region.chromium["valueText"].toString();
            checks.expect ((webkitText == chromiumText) != shouldDiffer,
                           region.name + " text " + (shouldDiffer ? "differs" : "is the same") + " in " + pair,
                           "\"" + webkitText + "\" and \"" + chromiumText + "\"");

            // Its pixels cannot tell one value from another (see textTolerance), only
            // whether the text is drawn alike.
            if (shouldDiffer)
                continue;
        }

        const auto tolerance = region.kind == Kind::ring ? ringTolerance : textTolerance;
        const auto area = coveringRect (webkitRect, scale);
        const juce::Point<int> offset (juce::roundToInt (((double) chromiumRect["x"] - (double) webkitRect["x"]) * scale),
                                       juce::roundToInt (((double) chromiumRect["y"] - (double) webkitRect["y"]) * scale));
        // WebKit places each glyph on a whole pixel of the page where Chromium
        // keeps fractions, so text drifts apart by up to a CSS pixel, which
        // is more than one device pixel at a larger scale. Rings stay within
        // one device pixel at every scale, and their edges are what tell a
        // page drawn small and stretched.
        // Between whole scales the engines also place the rings' edges on
        // different device pixels.
        const auto slack = region.kind == Kind::ring ? (isWholeScale (scale) ? 1 : 2) : juce::jmax (1, juce::roundToInt (scale));
        const auto d = compareArea (webkitShot, chromiumShot, area, offset, tolerance.channel, slack);
        // Rings between whole scales: up to 0.78 % measured (at 1.25), their
        // edges on other device pixels than Chromium's.
        const auto share = region.kind == Kind::ring && ! isWholeScale (scale) ? 2.0 * tolerance.share : tolerance.share;
        const auto matches = d.pixels > 0 && d.share() <= share;
        const auto measured = juce::String (d.differing) + " of " + juce::String (d.pixels) + " pixels of " + area.toString()
                              + " (Chromium's moved by " + offset.toString() + ") differ by more than " + juce::String (tolerance.channel)
                              + ": " + juce::String (d.share() * 100.0, 2) + " %, allowed " + juce::String (share * 100.0, 2)
                              + " %; largest difference " + juce::String (d.largest);

        checks.expect (matches != shouldDiffer, region.name + (shouldDiffer ? " differs between " : " matches between ") + pair, measured);
    }

    return checks.failures;
}

int checkVineMoved (const juce::File& folder)
{
    Checks checks;
    const auto before = juce::ImageFileFormat::loadFrom (folder.getChildFile ("webkit-defaults.png"));
    const auto after = juce::ImageFileFormat::loadFrom (folder.getChildFile ("webkit-wet-moved.png"));
    const auto beforeReport = juce::JSON::parse (folder.getChildFile ("webkit-defaults.json").loadFileAsString());
    const auto afterReport = juce::JSON::parse (folder.getChildFile ("webkit-wet-moved.json").loadFileAsString());
    const auto wetRect = [] (const juce::var& page) {
        if (const auto* knobs = page["knobs"].getArray())
            for (const auto& knob : *knobs)
                if (knob["id"] == "WET")
                    return knob["rect"];

        return juce::var();
    };
    const auto rect = wetRect (beforeReport["page"]);

    if (! before.isValid() || ! after.isValid() || ! rect.isObject() || ! wetRect (afterReport["page"]).isObject())
    {
        checks.expect (false, "both WebKit pictures and the WET knob's place exist", "missing");
        return checks.failures;
    }

    const auto from = (double) beforeReport["parameters"]["WET"];
    const auto to = (double) afterReport["parameters"]["WET"];
    checks.expect (to - from >= 0.3, "the processor moved WET up by a good part of its range",
                   "from " + juce::String (from, 3) + " to " + juce::String (to, 3));
    checks.expect (sameRect (rect, wetRect (afterReport["page"])), "the WET knob stayed in its place", describeRect (rect));

    // The ring: radius 22 in the 52-unit view box; the sweep runs clockwise
    // (on screen, y down) from 10:30 for 270 degrees.
    const auto scale = devicePixelRatioOf (beforeReport["page"]);
    const auto unit = (double) rect["w"] / 52.0 * scale;
    const auto centreX = ((double) rect["x"] + (double) rect["w"] / 2.0) * scale;
    const auto centreY = ((double) rect["y"] + (double) rect["h"] / 2.0) * scale;

    // The stroke is 3 units wide, so a pixel of pure vine colour lies next to
    // the ring's centre line wherever the vine is drawn.
    const auto vineAt = [&] (const juce::Image& shot, double value) {
        const auto angle = juce::degreesToRadians (-135.0 + 270.0 * value);
        const auto x = juce::roundToInt (centreX + 22.0 * unit * std::cos (angle));
        const auto y = juce::roundToInt (centreY + 22.0 * unit * std::sin (angle));
        return countPixels (shot, { x - 1, y - 1, 3, 3 }, [] (juce::Colour c) { return near (c, vine, 24); }) > 0;
    };

    struct Arc
    {
        juce::String name;
        double start, end;
    };

    // Margins keep clear of the round caps, 1.5 units past each end.
    const Arc arcs[] = { { "up to the default value", 0.03, from - 0.03 },
                         { "between the default and the new value", from + 0.05, to - 0.05 },
                         { "past the new value", to + 0.05, 0.97 } };

    const auto shareOfArcWithVine = [&] (const juce::Image& shot, const Arc& arc, int& samples) {
        int withVine = 0;
        samples = 0;

        for (auto value = arc.start; value <= arc.end; value += 0.01, ++samples)
            withVine += vineAt (shot, value) ? 1 : 0;

        return samples > 0 ? (double) withVine / samples : 0.0;
    };

    struct Expectation
    {
        const juce::Image& shot;
        juce::String picture;
        const Arc& arc;
        bool drawn;
    };

    const Expectation expectations[] = { { before, "at defaults", arcs[0], true },
                                         { before, "at defaults", arcs[1], false },
                                         { before, "at defaults", arcs[2], false },
                                         { after, "after the move", arcs[0], true },
                                         { after, "after the move", arcs[1], true },
                                         { after, "after the move", arcs[2], false } };

    for (const auto& e : expectations)
    {
        int samples = 0;
        const auto share = shareOfArcWithVine (e.shot, e.arc, samples);
        const auto passed = samples > 0 && (e.drawn ? share >= 0.9 : share <= 0.1);
        checks.expect (passed, "WET's ring " + e.picture + (e.drawn ? " shows the vine " : " shows no vine ") + e.arc.name,
                       juce::String (juce::roundToInt (share * samples)) + " of " + juce::String (samples) + " points along the ring show vine colour");
    }

    return checks.failures;
}
} // namespace fernwell::editorwindow
