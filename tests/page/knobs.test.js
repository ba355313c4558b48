// SPDX-License-Identifier: AGPL-3.0-or-later
// The five plain knobs and the low-cut knob: drags, wheel steps, value texts and the vine easing,
// against the native side's parameter values.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startHarness, withPage } from "../support/browser/harness.js";
import { convertFrom0to1, convertTo0to1, SLIDERS } from "../support/browser/ranges.js";

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

// The value a parameter ends up with when the page asks for a normalised value.
const valueAt = (id, normalised) => convertFrom0to1(SLIDERS[id], normalised);
const normalisedOf = (id, value) => convertTo0to1(SLIDERS[id], value);

describe("dragging a knob", () => {
    // [knob, start value, pixels moved up (negative: down), value after]
    const cases = [
        ["WET", 30, 100, 80],
        ["WET", 30, 300, 100],
        ["DRY", 50, -40, 30],
        ["SIZE", 10, -300, 0],
        ["SIZE", 90, -30, 75],
        ["CHARACTER", 0, 20, 20],
        ["DECAY", 1.0, 100, valueAt("DECAY", normalisedOf("DECAY", 1.0) + 0.5)],
        ["LPFREQ", 200, 50, valueAt("LPFREQ", normalisedOf("LPFREQ", 200) + 0.25)],
    ];

    test("moves the value by 0.005 of the range per pixel up, from where the drag began, clamped", async () => {
        // A tall window keeps 300-pixel drags inside the page.
        await withPage(harness, { viewport: { width: 500, height: 1000 } }, async (s) => {
            for (const [id, start, up, expected] of cases) {
                await s.setParameter(id, start);
                await s.native(() => { window.__native.gestures.length = 0; });

                const { x, y } = await s.centreOf(`#${id}-knob .knob-visual`);
                await s.page.mouse.move(x, y);
                await s.page.mouse.down();
                // Several moves: the value follows the start of the drag, not the sum of the steps.
                await s.page.mouse.move(x + 7, y - up / 2, { steps: 3 });
                await s.page.mouse.move(x + 3, y - up, { steps: 3 });
                await s.page.mouse.up();

                await s.expectParameter(id, expected, `${id} from ${start}, ${up} px up`);
                assert.deepEqual(await s.native(() => window.__native.gestures), [
                    { name: id, eventType: "sliderDragStarted" },
                    { name: id, eventType: "sliderDragEnded" },
                ], `${id}: one gesture per drag`);
            }
        });
    });

    test("ignores sideways movement and ends on a mouse-up outside the knob", async () => {
        await withPage(harness, {}, async (s) => {
            await s.setParameter("WET", 40);
            const { x, y } = await s.centreOf("#WET-knob .knob-visual");
            await s.page.mouse.move(x, y);
            await s.page.mouse.down();
            await s.page.mouse.move(x + 150, y, { steps: 4 });
            await s.page.mouse.up();
            await s.waitForNativeIdle();
            assert.equal(await s.parameter("WET"), 40);

            // The drag is over: moving with the button up changes nothing.
            await s.page.mouse.move(x + 150, y - 100, { steps: 2 });
            await s.waitForNativeIdle();
            assert.equal(await s.parameter("WET"), 40);
            assert.deepEqual((await s.native(() => window.__native.gestures)).map((g) => g.eventType), ["sliderDragStarted", "sliderDragEnded"]);
        });
    });
});

describe("turning the wheel over a knob", () => {
    // [knob, start value, deltaY, expected value]
    const cases = [
        ["WET", 50, -100, 52],
        ["WET", 50, 100, 48],
        ["WET", 99, -100, 100],
        ["WET", 1, 100, 0],
        ["SIZE", 50, -3, 52],
        ["DECAY", 1.0, -100, valueAt("DECAY", normalisedOf("DECAY", 1.0) + 0.02)],
        ["LPFREQ", 200, 100, valueAt("LPFREQ", normalisedOf("LPFREQ", 200) - 0.02)],
    ];

    test("steps the value by 0.02 of the range, up for negative deltaY, clamped, with no gesture", async () => {
        await withPage(harness, {}, async (s) => {
            for (const [id, start, deltaY, expected] of cases) {
                await s.setParameter(id, start);
                const { x, y } = await s.centreOf(`#${id}-knob .knob-visual`);
                await s.page.mouse.move(x, y);
                await s.page.mouse.wheel(0, deltaY);
                await s.expectParameter(id, expected, `${id} from ${start}, deltaY ${deltaY}`);
            }

            assert.deepEqual(await s.native(() => window.__native.gestures), []);
        });
    });

    test("works over the label and value text too", async () => {
        await withPage(harness, {}, async (s) => {
            const { x, y } = await s.centreOf("#DRY-value");
            await s.page.mouse.move(x, y);
            await s.page.mouse.wheel(0, 100);
            await s.expectParameter("DRY", 98);
        });
    });

    test("does not scroll the page", async () => {
        await withPage(harness, {}, async (s) => {
            const { x, y } = await s.centreOf("#SIZE-knob .knob-visual");
            await s.page.mouse.move(x, y);
            await s.page.mouse.wheel(0, 300);
            await s.expectParameter("SIZE", 48);
            assert.deepEqual(await s.page.evaluate(() => [window.scrollY, document.querySelector(".content").scrollTop]), [0, 0]);
        });
    });

    test("with only sideways movement lowers the value by one step", async () => {
        await withPage(harness, {}, async (s) => {
            await s.setParameter("WET", 50);
            const { x, y } = await s.centreOf("#WET-knob .knob-visual");
            await s.page.mouse.move(x, y);
            await s.page.mouse.wheel(120, 0);
            await s.expectParameter("WET", 48);
        });
    });
});

describe("value texts", () => {
    // [knob, value from the plug-in, text]
    const cases = [
        ["CHARACTER", -100, "warm"],
        ["CHARACTER", -50, "warm"],
        ["CHARACTER", -49.9, "neutral"],
        ["CHARACTER", 0, "neutral"],
        ["CHARACTER", 49.9, "neutral"],
        ["CHARACTER", 50, "bright"],
        ["CHARACTER", 100, "bright"],
        ["WET", 0, "0%"],
        ["WET", 12.5, "13%"],
        ["WET", 100, "100%"],
        ["DRY", 99.4, "99%"],
        ["SIZE", 33.3, "33%"],
        ["DECAY", 0.5, "0.5x"],
        ["DECAY", 1.0, "1.0x"],
        ["DECAY", 1.13, "1.1x"],
        ["DECAY", 1.47, "1.5x"],
        ["DECAY", 1.84, "1.8x"],
        ["DECAY", 2.0, "2.0x"],
    ];

    test("follow the plug-in's value at once, and the vine eases to it", async () => {
        await withPage(harness, {}, async (s) => {
            for (const [id, value, text] of cases) {
                await s.setParameter(id, value);
                assert.equal(await s.text(`#${id}-value`), text, `${id} at ${value}`);

                await s.settle();
                const shown = await s.vine(id);
                assert.ok(Math.abs(shown - normalisedOf(id, value)) < 2e-4, `${id} vine at ${value}: ${shown}`);
            }
        });
    });

    test("start from the plug-in's defaults", async () => {
        await withPage(harness, {}, async (s) => {
            const texts = {};

            for (const id of ["CHARACTER", "WET", "DRY", "DECAY", "SIZE"])
                texts[id] = await s.text(`#${id}-value`);

            assert.deepEqual(texts, { CHARACTER: "neutral", WET: "25%", DRY: "100%", DECAY: "1.0x", SIZE: "50%" });
            // DECAY's default sits at about 0.175 of the sweep, not at a third.
            assert.ok(Math.abs((await s.vine("DECAY")) - 0.1752) < 1e-3);
        });
    });
});

describe("a value that is not a number", () => {
    // The plug-in's JSON writer turns NaN into null; the plug-in sends the repaired value soon after.
    const sendNull = (s, id) => s.native((n) => window.__native.emit("__juce__slider" + n, JSON.stringify({ eventType: "valueChanged", value: null })), id);
    const view = (s, id) => s.page.evaluate((n) => ({
        text: document.getElementById(n + "-value").textContent,
        opacity: document.getElementById(n + "-knob").style.opacity,
    }), id);

    // [parameter sent as null, knob it shows on, value it held, value it is repaired to]
    const cases = [
        ["WET", "WET", 40, 60],
        ["DRY", "DRY", 70, 30],
        ["SIZE", "SIZE", 20, 80],
        ["CHARACTER", "CHARACTER", 60, -60],
        ["DECAY", "DECAY", 1.5, 0.7],
        ["LPFREQ", "LPFREQ", 300, 80],
        ["LPON", "LPFREQ", 1, 0],
    ];

    test("leaves the knob showing the last number until a number comes", async () => {
        await withPage(harness, {}, async (s) => {
            for (const [id, knob, value, repaired] of cases) {
                await s.setParameter(id, value);
                await s.settle();
                const before = { view: await view(s, knob), vine: await s.vine(knob) };

                await sendNull(s, id);
                await s.waitForNativeIdle();
                await s.settle();
                assert.deepEqual({ view: await view(s, knob), vine: await s.vine(knob) }, before, `${id} after null`);

                // The knob follows the next number as it would any other.
                await s.setParameter(id, repaired);
                await s.settle();
                assert.notDeepEqual({ view: await view(s, knob), vine: await s.vine(knob) }, before, `${id} repaired`);
            }
        });
    });
});

describe("vine easing", () => {
    test("closes 15 % of the distance per frame, one loop for all knobs", async () => {
        await withPage(harness, {}, async (s) => {
            await s.setParameter("WET", 100);
            await s.setParameter("DRY", 0);

            await s.frames(1);
            assert.ok(Math.abs((await s.vine("WET")) - (0.25 + 0.75 * 0.15)) < 1e-4);
            assert.ok(Math.abs((await s.vine("DRY")) - (1 - 0.15)) < 1e-4);

            // A new target while the loop runs: still one step per frame.
            await s.setParameter("WET", 0);
            const before = await s.vine("WET");
            await s.frames(1);
            assert.ok(Math.abs((await s.vine("WET")) - before * 0.85) < 1e-4);
        });
    });

    test("settles a full-range jump within 57 frames and leaves the text alone", async () => {
        await withPage(harness, {}, async (s) => {
            await s.setParameter("SIZE", 0);
            await s.settle();
            await s.setParameter("SIZE", 100);
            assert.equal(await s.text("#SIZE-value"), "100%");

            await s.frames(56);
            assert.ok(1 - (await s.vine("SIZE")) > 1e-4, "still moving after 56 frames");
            await s.frames(1);
            const settled = await s.vine("SIZE");
            assert.ok(1 - settled <= 1e-4);
            await s.frames(5);
            assert.equal(await s.vine("SIZE"), settled);
        });
    });
});

test("a knob whose elements are missing is skipped and the others still work", async () => {
    const html = await (await fetch(harness.server.origin + "/index.html")).text();
    const withoutWetVine = html.replace(/<circle class="knob-vine" id="WET-vine"[^>]*><\/circle>/, "");
    assert.notEqual(withoutWetVine, html);
    harness.server.addPage("/without-wet-vine.html", withoutWetVine);

    await withPage(harness, { urlPath: "/without-wet-vine.html" }, async (s) => {
        await s.setParameter("WET", 80);
        assert.equal(await s.text("#WET-value"), "25%");

        const wet = await s.centreOf("#WET-knob .knob-visual");
        await s.page.mouse.move(wet.x, wet.y);
        await s.page.mouse.wheel(0, -100);
        await s.page.mouse.down();
        await s.page.mouse.move(wet.x, wet.y - 40, { steps: 2 });
        await s.page.mouse.up();

        // The knobs after it were set up: the wheel over DRY and a drag on SIZE work.
        const dry = await s.centreOf("#DRY-knob .knob-visual");
        await s.page.mouse.move(dry.x, dry.y);
        await s.page.mouse.wheel(0, 100);
        await s.expectParameter("DRY", 98);
        assert.equal(await s.text("#DRY-value"), "98%");

        const size = await s.centreOf("#SIZE-knob .knob-visual");
        await s.page.mouse.move(size.x, size.y);
        await s.page.mouse.down();
        await s.page.mouse.move(size.x, size.y - 20, { steps: 2 });
        await s.page.mouse.up();
        await s.expectParameter("SIZE", 60);

        assert.equal(await s.parameter("WET"), 80);
        assert.deepEqual((await s.native(() => window.__native.gestures)).map((g) => g.name), ["SIZE", "SIZE"]);
    });
});
