// SPDX-License-Identifier: AGPL-3.0-or-later
// The preset bar: name display, drop-down, previous/next, save and load, against the native
// preset functions, including cancelled dialogs and failing calls.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { FACTORY_LIST, startHarness, withPage } from "../support/browser/harness.js";

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

const dropdown = (s) => s.page.evaluate(() => {
    const element = document.getElementById("preset-dropdown");
    return {
        open: element.classList.contains("show") && getComputedStyle(element).display === "block",
        entries: [...element.children].map((child) => child.classList.contains("preset-category")
            ? ["category", child.textContent]
            : ["item", child.textContent, child.classList.contains("active")]),
    };
});

const shownName = (s) => s.text("#preset-name");
const itemText = (name) => (name.includes(" - ") ? name.split(" - ")[1] : name);

// Sends a click and waits until the plug-in has answered everything it caused.
async function clickAndSettle(s, selector) {
    await s.click(selector);
    await s.waitForNativeIdle();
    // Replies can set off further calls (next's load); idle twice in a row means done.
    await new Promise((resolve) => setTimeout(resolve, 20));
    await s.waitForNativeIdle();
}

describe("drop-down", () => {
    test("groups names by the text before the first separator, in list order", async () => {
        const list = ["Hall - Cathedral", "Booth - Vocal", "Hall - Chamber", "My Sound", "Plate - Bright - Long", "Another"];

        await withPage(harness, { presets: { list, current: "Hall - Chamber" } }, async (s) => {
            assert.equal(await shownName(s), "Hall - Chamber");
            assert.deepEqual(await dropdown(s), {
                open: false,
                entries: [
                    ["category", "Hall"], ["item", "Cathedral", false], ["item", "Chamber", true],
                    ["category", "Booth"], ["item", "Vocal", false],
                    ["category", "User"], ["item", "My Sound", false], ["item", "Another", false],
                    ["category", "Plate"], ["item", "Bright", false],
                ],
            });
        });
    });

    test("is empty, under \"Default\", when the plug-in has no presets and no name", async () => {
        for (const [list, current] of [[[], ""], [null, null]]) {
            const scripts = { getPresetList: [{ result: list }], getCurrentPreset: [{ result: current }] };

            await withPage(harness, { scripts }, async (s) => {
                assert.equal(await shownName(s), "Default");
                await clickAndSettle(s, "#preset-display");
                assert.deepEqual(await dropdown(s), { open: true, entries: [] });
            });
        }
    });

    test("opens and closes on the display, closes on a header and on a click elsewhere", async () => {
        await withPage(harness, {}, async (s) => {
            await s.click("#preset-name");
            assert.equal((await dropdown(s)).open, true);
            await s.click("#preset-name");
            assert.equal((await dropdown(s)).open, false);

            for (const elsewhere of [".preset-category", ".title", "#WET-knob .knob-visual", ".vu-meter", "#preset-next"]) {
                await s.click("#preset-name");
                assert.equal((await dropdown(s)).open, true);
                await clickAndSettle(s, elsewhere);
                assert.equal((await dropdown(s)).open, false, `a click on ${elsewhere}`);
            }
        });
    });

    test("an item loads its preset, then closes the list and marks the item", async () => {
        await withPage(harness, { presets: { list: FACTORY_LIST, current: "Booth - Vocal Booth" }, presetValues: { "Hall - Concert Hall": { WET: 60, TYPE: 2 } } }, async (s) => {
            await s.click("#preset-name");
            await s.clickText(".preset-dropdown-item", "Concert Hall");
            await s.waitFor(() => document.getElementById("preset-name").textContent === "Hall - Concert Hall");
            await s.waitForNativeIdle();

            assert.deepEqual(await s.calls("loadPreset"), [["Hall - Concert Hall"]]);
            assert.equal(await shownName(s), "Hall - Concert Hall");
            const view = await dropdown(s);
            assert.equal(view.open, false);
            assert.deepEqual(view.entries.filter((e) => e[2] === true), [["item", "Concert Hall", true]]);
            // The knobs and the selector follow the preset through the relays.
            assert.equal(await s.text("#WET-value"), "60%");
            assert.equal(await s.page.evaluate(() => document.getElementById("TYPE").value), "2");
        });
    });

    test("stays open until the item's load has finished", async () => {
        await withPage(harness, { scripts: { loadPreset: [{ hold: true }] } }, async (s) => {
            await s.click("#preset-name");
            await s.click(".preset-dropdown-item");
            await s.waitFor(() => window.__native.held.length === 1);
            assert.equal((await dropdown(s)).open, true);
            assert.equal(await shownName(s), "Default");

            await s.native(() => window.__native.releaseHeld());
            await s.waitFor(() => document.getElementById("preset-name").textContent === "Ambient - Cloud Nine");
            assert.equal((await dropdown(s)).open, false);
        });
    });

    test("lies above the knobs and the meter while open", async () => {
        await withPage(harness, {}, async (s) => {
            await s.click("#preset-name");

            const covered = await s.page.evaluate(() => {
                const list = document.getElementById("preset-dropdown").getBoundingClientRect();
                const results = [];

                for (const element of document.querySelectorAll(".knob-control, .vu-meter")) {
                    const box = element.getBoundingClientRect();
                    const left = Math.max(box.left, list.left) + 1, right = Math.min(box.right, list.right) - 1;
                    const top = Math.max(box.top, list.top) + 1, bottom = Math.min(box.bottom, list.bottom) - 1;

                    if (left >= right || top >= bottom)
                        continue;

                    const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
                    results.push({ under: element.querySelector("[id]")?.id ?? element.className, onTop: hit.closest("#preset-dropdown") !== null });
                }

                return results;
            });

            // In this layout the list reaches down over the WET knob and the top of the meter.
            const under = covered.map((c) => c.under);
            assert.ok(under.includes("WET-knob") && under.includes("vu_needle"), `the list overlaps too little to tell: ${JSON.stringify(covered)}`);
            assert.deepEqual(covered.filter((c) => ! c.onTop), []);
        });
    });

    test("a long list scrolls inside 200 pixels", async () => {
        const list = Array.from({ length: 40 }, (_, i) => `Hall - Space ${i + 1}`);

        await withPage(harness, { presets: { list, current: "Hall - Space 40" } }, async (s) => {
            await s.click("#preset-name");
            const size = () => s.page.evaluate(() => {
                const element = document.getElementById("preset-dropdown");
                return { height: element.getBoundingClientRect().height, scrollHeight: element.scrollHeight, clientHeight: element.clientHeight, scrollTop: element.scrollTop };
            });

            const before = await size();
            assert.equal(before.height, 200);
            assert.ok(before.scrollHeight > 2 * before.clientHeight);

            const { x, y } = await s.centreOf("#preset-dropdown");
            await s.page.mouse.move(x, y);
            await s.page.mouse.wheel(0, 300);
            await s.waitFor(() => document.getElementById("preset-dropdown").scrollTop > 0);
            assert.equal((await size()).height, 200);
        });
    });
});

// Table cases share one page: each case sets the plug-in's preset state and scripts afresh, and
// checks only what its own click caused.
async function prepareCase(s, { current, scripts = {} }) {
    await s.native(([c, sc]) => {
        window.__native.presets.current = c;
        window.__native.scripts = sc;
        window.__native.calls.length = 0;
    }, [current, scripts]);
}

const presetLogs = (s) => s.messages.filter((m) => m.text.startsWith("[Presets]"));

describe("previous and next", () => {
    // [button, the plug-in's current name, scripted outcomes, expected load (null: none), name shown after (null: unchanged)]
    const cases = [
        ["#preset-next", "Room - Small Room", {}, "Room - Studio A", "Room - Studio A"],
        ["#preset-prev", "Room - Small Room", {}, "Room - Live Room", "Room - Live Room"],
        ["#preset-next", "Spring - Vintage Spring", {}, "Ambient - Cloud Nine", "Ambient - Cloud Nine"],
        ["#preset-prev", "Ambient - Cloud Nine", {}, "Spring - Vintage Spring", "Spring - Vintage Spring"],
        ["#preset-next", "Default", {}, "Ambient - Cloud Nine", "Ambient - Cloud Nine"],
        ["#preset-prev", "Default", {}, "Ambient - Cloud Nine", "Ambient - Cloud Nine"],
        // The name shows once the load returns, whatever it returns.
        ["#preset-next", "Room - Small Room", { loadPreset: [{ result: false }] }, "Room - Studio A", "Room - Studio A"],
        ["#preset-next", "Room - Small Room", { selectNextPreset: [{ result: "" }] }, null, null],
        ["#preset-prev", "Room - Small Room", { selectPreviousPreset: [{ result: null }] }, null, null],
    ];

    test("load the name the plug-in picks and show it", async () => {
        await withPage(harness, {}, async (s) => {
            for (const [button, current, scripts, load, name] of cases) {
                const label = `${button} from "${current}" with ${JSON.stringify(scripts)}`;
                const before = await shownName(s);
                await prepareCase(s, { current, scripts });
                await clickAndSettle(s, button);

                assert.deepEqual(await s.calls("loadPreset"), load === null ? [] : [[load]], label);
                const expectedName = name ?? before;
                assert.equal(await shownName(s), expectedName, label);

                const active = (await dropdown(s)).entries.filter((e) => e[2] === true).map((e) => e[1]);
                assert.deepEqual(active, FACTORY_LIST.includes(expectedName) ? [itemText(expectedName)] : [], label);
                // The list is fetched at start-up only.
                assert.deepEqual(await s.calls("getPresetList"), [], label);
            }

            assert.deepEqual(presetLogs(s), []);
        });
    });

    test("two quick clicks on next advance by one preset", async () => {
        const scripts = { selectNextPreset: [{ hold: true }, { hold: true }] };

        await withPage(harness, { presets: { list: FACTORY_LIST, current: "Room - Small Room" }, scripts }, async (s) => {
            await s.click("#preset-next");
            await s.click("#preset-next");
            await s.waitFor(() => window.__native.held.length === 2);
            await s.native(() => window.__native.releaseHeld());
            await s.waitFor(() => window.__native.calls.filter((c) => c.name === "loadPreset").length === 2);
            await s.waitForNativeIdle();

            assert.deepEqual(await s.calls("loadPreset"), [["Room - Studio A"], ["Room - Studio A"]]);
            assert.equal(await shownName(s), "Room - Studio A");
            assert.equal(await s.native(() => window.__native.presets.current), "Room - Studio A");
        });
    });
});

describe("save and load", () => {
    const withMine = { list: [...FACTORY_LIST, "Mine"], current: "Mine" };

    // [button, scripted dialog outcome, name shown after (null: unchanged), log line, list fetched again]
    const cases = [
        ["#preset-save", { result: { success: false, name: "" } }, null, null, false],
        ["#preset-save", { result: { success: false, name: "Hall - Cathedral" } }, null, null, false],
        ["#preset-save", { result: { success: true, name: "" } }, null, null, false],
        ["#preset-save", { result: null }, null, null, false],
        ["#preset-load", { result: { success: false, name: "" } }, null, null, false],
        ["#preset-load", { result: {} }, null, null, false],
        ["#preset-load", { result: { success: true, name: "Found Elsewhere" } }, "Found Elsewhere", "[Presets] Loaded: Found Elsewhere", false],
        ["#preset-save", { result: { success: true, name: "Mine" }, presets: withMine }, "Mine", "[Presets] Saved: Mine", true],
    ];

    test("change the name only for a dialog that succeeded with a name", async () => {
        await withPage(harness, { presets: { list: FACTORY_LIST, current: "Room - Live Room" } }, async (s) => {
            for (const [button, outcome, name, log, refetched] of cases) {
                const dialog = button === "#preset-save" ? "savePresetWithDialog" : "loadPresetFromFile";
                const label = `${button} when the dialog gives ${JSON.stringify(outcome.result)}`;
                const before = await shownName(s);
                await prepareCase(s, { current: before, scripts: { [dialog]: [outcome] } });
                await clickAndSettle(s, button);

                assert.equal((await s.calls(dialog)).length, 1, label);
                assert.equal(await shownName(s), name ?? before, label);
                assert.equal((await s.calls("getPresetList")).length, refetched ? 1 : 0, label);
                assert.deepEqual(await s.calls("loadPreset"), [], label);

                if (log !== null)
                    await s.takeConsole("log", log);

                assert.deepEqual(presetLogs(s), [], `${label}: no other preset log lines`);
            }

            // Loaded from elsewhere, then saved: the saved preset is listed under User and marked.
            assert.deepEqual((await dropdown(s)).entries.slice(-2), [["category", "User"], ["item", "Mine", true]]);
        });
    });

    test("a file loaded from elsewhere marks no item", async () => {
        const scripts = { loadPresetFromFile: [{ result: { success: true, name: "Found Elsewhere" } }] };

        await withPage(harness, { presets: { list: FACTORY_LIST, current: "Room - Live Room" }, scripts }, async (s) => {
            await clickAndSettle(s, "#preset-load");
            await s.takeConsole("log", "[Presets] Loaded: Found Elsewhere");
            assert.deepEqual((await dropdown(s)).entries.filter((e) => e[2] === true), []);
        });
    });
});

describe("failing calls", () => {
    const failure = [{ reject: "the plug-in went away" }];

    // [what the user does, function that fails, error line]
    const cases = [
        ["#preset-prev", "selectPreviousPreset", "[Presets] Previous navigation failed:"],
        ["#preset-next", "selectNextPreset", "[Presets] Next navigation failed:"],
        ["#preset-next", "loadPreset", "[Presets] Next navigation failed:"],
        ["#preset-save", "savePresetWithDialog", "[Presets] Save failed:"],
        ["#preset-load", "loadPresetFromFile", "[Presets] Load failed:"],
        ["item", "loadPreset", "[Presets] Load preset failed:"],
    ];

    test("log their line and leave the name and the list as they were", async () => {
        await withPage(harness, { presets: { list: FACTORY_LIST, current: "Room - Live Room" } }, async (s) => {
            for (const [trigger, failing, line] of cases) {
                const label = `${trigger} when ${failing} fails`;
                await prepareCase(s, { current: "Room - Live Room", scripts: { [failing]: failure } });
                const before = await dropdown(s);

                if (trigger === "item") {
                    await s.click("#preset-name");
                    await s.clickText(".preset-dropdown-item", "Cathedral");
                } else {
                    await s.click(trigger);
                }

                const error = await s.takeConsole("error", line);
                assert.match(error.text, /the plug-in went away/, label);
                await s.waitForNativeIdle();
                assert.equal(await shownName(s), "Room - Live Room", label);

                const after = await dropdown(s);
                assert.deepEqual(after.entries, before.entries, label);
                // A failed item load leaves the list open.
                assert.equal(after.open, trigger === "item", label);
            }
        });
    });

    for (const failing of ["getCurrentPreset", "getPresetList"]) {
        test(`at start-up, when ${failing} fails, logs "[Presets] Refresh failed:" and shows "Default"`, async () => {
            await withPage(harness, { presets: { list: FACTORY_LIST, current: "Hall - Cathedral" }, scripts: { [failing]: failure } }, async (s) => {
                const error = await s.takeConsole("error", "[Presets] Refresh failed:");
                assert.match(error.text, /the plug-in went away/);
                assert.equal(await shownName(s), "Default");
                assert.deepEqual(await dropdown(s), { open: false, entries: [] });
            });
        });
    }
});
