// SPDX-License-Identifier: AGPL-3.0-or-later
// The low-cut switch (LPON) with its knob (LPFREQ), and the type selector (TYPE), both ways.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startHarness, withPage } from "../support/browser/harness.js";
import { convertTo0to1, SLIDERS } from "../support/browser/ranges.js";

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

const switchView = (s) => s.page.evaluate(() => {
    const knob = document.getElementById("LPFREQ-knob");
    const value = document.getElementById("LPFREQ-value");
    return { opacity: Number(knob.style.opacity), text: value.textContent, active: value.classList.contains("active") };
});

const OFF = { opacity: 0.5, text: "OFF", active: false };
const ON = { opacity: 1, text: "ON", active: true };

// LPON is a two-step parameter, so the plug-in only ever sends 0 or 1; values in between come
// straight through the relay here, as a host with another idea of the range could send them.
const sendLpon = (s, value) => s.native((v) => window.__native.emit("__juce__sliderLPON", JSON.stringify({ eventType: "valueChanged", value: v })), value);

describe("low-cut switch", () => {
    test("is on from 0.5 of LPON up", async () => {
        await withPage(harness, {}, async (s) => {
            assert.deepEqual(await switchView(s), OFF);

            for (const [lpon, expected] of [[1, ON], [0, OFF], [0.49, OFF], [0.5, ON], [0.7, ON], [0.2, OFF]]) {
                await sendLpon(s, lpon);
                await s.waitForNativeIdle();
                assert.deepEqual(await switchView(s), expected, `LPON ${lpon}`);
            }
        });
    });

    test("a click toggles LPON at once, with no drag gesture", async () => {
        await withPage(harness, {}, async (s) => {
            await sendLpon(s, 0.7);
            await s.waitForNativeIdle();

            await s.click("#LPFREQ-value");
            // Shown before the plug-in has answered.
            assert.deepEqual(await switchView(s), OFF);
            await s.waitForNativeIdle();
            assert.equal(await s.parameter("LPON"), 0);
            assert.deepEqual(await switchView(s), OFF);

            await s.click("#LPFREQ-value");
            assert.deepEqual(await switchView(s), ON);
            await s.waitForNativeIdle();
            assert.equal(await s.parameter("LPON"), 1);

            const sent = await s.native(() => window.__native.received.filter((m) => m.eventId === "__juce__sliderLPON" && m.payload.eventType !== "requestInitialUpdate").map((m) => m.payload));
            assert.deepEqual(sent, [{ eventType: "valueChanged", value: 0 }, { eventType: "valueChanged", value: 1 }]);
            assert.deepEqual(await s.native(() => window.__native.gestures), []);
            assert.equal(await s.parameter("LPFREQ"), 200);
        });
    });

    test("follows the plug-in when LPON changes there", async () => {
        await withPage(harness, {}, async (s) => {
            await s.setParameter("LPON", 1);
            assert.deepEqual(await switchView(s), ON);
            await s.setParameter("LPON", 0);
            assert.deepEqual(await switchView(s), OFF);
        });
    });

    test("dims the knob while off but leaves it working", async () => {
        await withPage(harness, {}, async (s) => {
            const { x, y } = await s.centreOf("#LPFREQ-knob .knob-visual");
            await s.page.mouse.move(x, y);
            await s.page.mouse.down();
            await s.page.mouse.move(x, y - 50, { steps: 3 });
            await s.page.mouse.up();
            await s.expectParameter("LPFREQ", 295);

            await s.page.mouse.move(x, y);
            await s.page.mouse.wheel(0, 100);
            await s.expectParameter("LPFREQ", 287);

            assert.deepEqual(await switchView(s), OFF);
            await s.settle();
            assert.ok(Math.abs((await s.vine("LPFREQ")) - convertTo0to1(SLIDERS.LPFREQ, 287)) < 2e-4);
            assert.deepEqual(await s.native(() => window.__native.gestures), [
                { name: "LPFREQ", eventType: "sliderDragStarted" },
                { name: "LPFREQ", eventType: "sliderDragEnded" },
            ]);
        });
    });

    test("the knob follows LPFREQ from the plug-in", async () => {
        await withPage(harness, {}, async (s) => {
            await s.setParameter("LPFREQ", 20);
            await s.settle();
            assert.ok((await s.vine("LPFREQ")) < 2e-4);
            await s.setParameter("LPFREQ", 400);
            await s.settle();
            assert.ok(1 - (await s.vine("LPFREQ")) < 2e-4);
            // The switch shows on/off, never the frequency.
            assert.equal(await s.text("#LPFREQ-value"), "OFF");
        });
    });
});

describe("type selector", () => {
    const NAMES = ["Booth", "Room", "Hall", "Spring", "Plate", "Ambient"];

    const shown = (s) => s.page.evaluate(() => {
        const select = document.getElementById("TYPE");
        return { value: select.value, text: select.options[select.selectedIndex].text };
    });

    test("shows the plug-in's type, at start and when it changes", async () => {
        await withPage(harness, { typeIndex: 3 }, async (s) => {
            assert.deepEqual(await shown(s), { value: "3", text: "Spring" });

            for (const index of [0, 1, 2, 3, 4, 5]) {
                await s.setParameter("TYPE", index);
                assert.deepEqual(await shown(s), { value: String(index), text: NAMES[index] });
            }
        });
    });

    test("sets the plug-in's type from the chosen option", async () => {
        await withPage(harness, {}, async (s) => {
            for (const index of [5, 0, 4, 2, 3, 1]) {
                await s.page.selectOption("#TYPE", String(index));
                await s.waitFor((i) => window.__native.typeIndex === i, index);
                await s.waitForNativeIdle();
                assert.deepEqual(await shown(s), { value: String(index), text: NAMES[index] });
            }

            // The relay carries normalised values: index / 5.
            const sent = await s.native(() => window.__native.received.filter((m) => m.eventId === "__juce__comboBoxTYPE" && m.payload.eventType === "valueChanged").map((m) => m.payload.value));
            assert.deepEqual(sent.map((v) => Math.round(v * 5)), [5, 0, 4, 2, 3, 1]);
            sent.forEach((v) => assert.ok(Math.abs(v * 5 - Math.round(v * 5)) < 1e-6));
        });
    });
});
