// SPDX-License-Identifier: AGPL-3.0-or-later
// Photographs the page in Chromium, with the native stand-in, in the states that the WebKit window
// test (webkit_chromium_test.sh) photographs in the real editor, so that
// the two engines' pictures can be compared. Not a test of its own.
//
//   node chromium-reference.js <output folder> <device scale>
//
// For each state it writes <state>.png (the 500 x 350 page) and <state>.json (where the knobs and
// the meter are, as the page lays them out, in CSS pixels, and how the preset name is set, with the
// faces Chromium drew it in):
//   chromium-defaults   every parameter at the plug-in's default
//   chromium-wet-moved  the same with WET set to 80 % by the plug-in, as the WebKit test does

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { FRAME_MS, openPage, startHarness } from "../support/browser/harness.js";

const [outputDir, scaleText] = process.argv.slice(2);
const deviceScaleFactor = Number(scaleText);

if (! outputDir || ! (deviceScaleFactor > 0)) {
    console.error("usage: node chromium-reference.js <output folder> <device scale>");
    process.exit(2);
}

fs.mkdirSync(outputDir, { recursive: true });

// Runs in the page. The same facts, under the same names, as the WebKit test program asks its view
// for (EditorWindowApp.cpp), so that one reader serves both.
function pageFactsInPage() {
    const rect = (element) => {
        const r = element.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
    };
    const needle = /rotate\(([-0-9.e]+)deg\)/.exec(document.getElementById("vu_needle").style.transform);
    const nameText = document.getElementById("preset-name");
    const style = getComputedStyle(nameText);
    const canvas = document.createElement("canvas").getContext("2d");
    const widthIn = (family) => {
        canvas.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${family}`;
        return canvas.measureText(nameText.textContent).width;
    };

    return {
        devicePixelRatio: window.devicePixelRatio,
        needleAngle: needle ? Number(needle[1]) : null,
        presetName: nameText.textContent,
        presetNameSetting: {
            lines: nameText.getClientRects().length,
            width: nameText.getBoundingClientRect().width,
            widthInEBGaramond: widthIn('"EB Garamond"'),
            widthInDejaVuSerif: widthIn('"DejaVu Serif"'),
        },
        meter: rect(document.querySelector(".vu-meter")),
        knobs: ["CHARACTER", "LPFREQ", "WET", "DRY", "DECAY", "SIZE"].map((id) => {
            const knob = document.getElementById(id + "-knob");
            return {
                id,
                rect: rect(knob.querySelector(".knob-visual")),
                valueRect: rect(document.getElementById(id + "-value")),
                valueText: document.getElementById(id + "-value").textContent,
                // As the WebKit test program reads it: the page's attribute, in the ring's units.
                dashOffset: Number(document.getElementById(id + "-vine").getAttribute("stroke-dashoffset")),
            };
        }),
    };
}

const harness = await startHarness();

try {
    // The harness's own page has a scale of 1; this one takes the WebKit view's. What the harness
    // sets up on its pages (paused clock, console watch) is repeated here, since openPage relies on it.
    harness.context = await harness.browser.newContext({ viewport: { width: 500, height: 350 }, deviceScaleFactor });
    harness.page = await harness.context.newPage();
    harness.page.on("console", (message) => harness.session?.messages.push({ type: message.type(), text: message.text(), url: message.location().url }));
    harness.page.on("pageerror", (error) => harness.session?.pageErrors.push(error));
    await harness.page.clock.install({ time: 0 });
    await harness.page.clock.pauseAt(1000);

    const session = await openPage(harness);

    const photograph = async (state) => {
        const facts = await session.page.evaluate(pageFactsInPage);
        facts.presetNameFaces = await session.facesOf("#preset-name");
        await session.page.screenshot({ path: path.join(outputDir, `${state}.png`), animations: "disabled" });
        fs.writeFileSync(path.join(outputDir, `${state}.json`), JSON.stringify({ page: facts }, null, 1));
        console.log(`${state}: ${facts.knobs.map((k) => `${k.id} ${k.valueText}`).join(", ")}`);
    };

    await photograph("chromium-defaults");

    await session.setParameter("WET", 80);
    await session.settle();
    assert.equal(await session.text("#WET-value"), "80%");
    await photograph("chromium-wet-moved");

    // The page eased to rest: one more frame changes nothing.
    const before = await session.vine("WET");
    await session.page.clock.runFor(FRAME_MS);
    assert.equal(await session.vine("WET"), before);

    session.assertQuietConsole();
} finally {
    harness.session = null;
    await harness.close();
}
