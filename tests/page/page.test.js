// SPDX-License-Identifier: AGPL-3.0-or-later
// The page as a whole: start-up, the markup before the script runs, selection, the drop-down's
// place, and screenshots for a person to look at.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { FACTORY_LIST, openPageWithoutScript, READY_LOG, startHarness, withPage } from "../support/browser/harness.js";

const ARTIFACTS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "artifacts");

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

test("start-up logs its three lines in order and asks for the preset name, then the list", async () => {
    await withPage(harness, {}, async (s) => {
        assert.deepEqual(s.messages.map((m) => [m.type, m.text]), [
            ["log", "JUCE backend connected"],
            ["log", "Bound ComboBox: TYPE"],
            ["log", READY_LOG],
        ]);
        assert.deepEqual(await s.native(() => window.__native.calls.map((c) => c.name)), ["getCurrentPreset", "getPresetList"]);
        assert.deepEqual(await s.native(() => window.__native.unknown), []);
    });
});

test("the markup alone shows the defaults, with the low cut dimmed and off", async () => {
    const { page, close } = await openPageWithoutScript(harness);

    try {
        const view = await page.evaluate(() => {
            const text = (selector) => document.querySelector(selector).textContent.trim();
            const select = document.getElementById("TYPE");
            return {
                title: [document.title, text(".title")],
                preset: text("#preset-name"),
                buttons: [...document.querySelectorAll(".preset-bar button")].map((b) => [b.id, b.textContent, b.title]),
                type: [select.value, [...select.options].map((o) => o.value + " " + o.text)],
                values: ["CHARACTER", "LPFREQ", "WET", "DRY", "DECAY", "SIZE"].map((id) => [id, text(`#${id}-value`), text(`#${id}-knob .knob-label`)]),
                lowCut: document.getElementById("LPFREQ-knob").style.opacity,
                vines: [...document.querySelectorAll(".knob-vine")].map((v) => v.getAttribute("stroke-dashoffset")),
                version: text(".version"),
            };
        });

        assert.deepEqual(view, {
            title: ["Brisquel Fernwell", "Brisquel Fernwell"],
            preset: "Default",
            buttons: [
                ["preset-prev", "<", "Previous preset"], ["preset-next", ">", "Next preset"],
                ["preset-save", "Save", "Save preset"], ["preset-load", "Load", "Load preset"],
            ],
            type: ["1", ["0 Booth", "1 Room", "2 Hall", "3 Spring", "4 Plate", "5 Ambient"]],
            values: [
                ["CHARACTER", "neutral", "Character"], ["LPFREQ", "OFF", "Low Cut"], ["WET", "25%", "Wet"],
                ["DRY", "100%", "Dry"], ["DECAY", "1.0x", "Decay"], ["SIZE", "50%", "Size"],
            ],
            lowCut: "0.5",
            vines: ["138.23", "138.23", "138.23", "138.23", "138.23", "138.23"],
            version: "Brisquel Audio v1.5.5",
        });
    } finally {
        await close();
    }
});

test("no text can be selected", async () => {
    await withPage(harness, {}, async (s) => {
        const selected = () => s.page.evaluate(() => window.getSelection().toString());

        // Sweeps across the title, across a row of knob labels and values, and across the footer.
        for (const [from, to] of [[".title", "#preset-name"], ["#CHARACTER-value", "#DRY-value"], [".version", ".vu-meter"]]) {
            const a = await s.centreOf(from);
            const b = await s.centreOf(to);
            await s.page.mouse.move(a.x - 30, a.y);
            await s.page.mouse.down();
            await s.page.mouse.move(b.x, b.y, { steps: 5 });
            await s.page.mouse.up();
            assert.equal(await selected(), "", `from ${from} to ${to}`);
        }

        await s.page.mouse.dblclick(...Object.values(await s.centreOf(".title")));
        assert.equal(await selected(), "");
        await s.page.keyboard.press("Control+A");
        assert.equal(await selected(), "");
    });
});

test("the drop-down hangs under the preset display, exactly as wide", async () => {
    await withPage(harness, {}, async (s) => {
        await s.click("#preset-name");
        const [display, list] = await s.page.evaluate(() => ["#preset-display", "#preset-dropdown"].map((sel) => {
            const box = document.querySelector(sel).getBoundingClientRect();
            return { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
        }));

        assert.equal(list.left, display.left + 1);
        assert.equal(list.right, display.right - 1);
        assert.ok(list.top >= display.bottom - 1 && list.top <= display.bottom + 2);
    });
});

test("every text is drawn in EB Garamond, the face the page names after Garamond", async () => {
    await withPage(harness, {}, async (s) => {
        await s.click("#preset-name");

        // One element of each kind of text, from each of the page's font lists; the open list's
        // category and item inherit the display's.
        const selectors = [".title", "#preset-name", "#preset-next", "#preset-save", "#TYPE", "#WET-knob .knob-label",
                           "#WET-value", ".preset-category", ".preset-dropdown-item", ".vu-db-label", ".version"];

        // fontconfig names the cut it picks ("EB Garamond 08" here); any cut of the face will do.
        for (const selector of selectors) {
            const faces = await s.facesOf(selector);
            assert.equal(faces.length, 1, `${selector}: ${faces}`);
            assert.match(faces[0], /^EB Garamond\b/, selector);
        }
    });
});

test("screenshots: the defaults and the open drop-down", async () => {
    fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });

    await withPage(harness, { presets: { list: FACTORY_LIST, current: "Hall - Cathedral" } }, async (s) => {
        await s.page.screenshot({ path: path.join(ARTIFACTS_DIR, "page-defaults.png"), animations: "disabled" });

        await s.click("#preset-name");
        await s.page.mouse.move(0, 0);
        await s.page.screenshot({ path: path.join(ARTIFACTS_DIR, "page-dropdown-open.png"), animations: "disabled" });

        for (const name of ["page-defaults.png", "page-dropdown-open.png"]) {
            const png = fs.readFileSync(path.join(ARTIFACTS_DIR, name));
            // A PNG of the window's size: width and height sit in the IHDR chunk.
            assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [500, 350], name);
        }
    });
});
