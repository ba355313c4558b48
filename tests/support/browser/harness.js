// SPDX-License-Identifier: AGPL-3.0-or-later
// One browser and one server per test file; one fresh page per test (or per table of cases),
// with the native stand-in in place, the page's clock held still, and its console watched.

import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { buildInitScript } from "./native-standin.js";
import { privateHomeEnvironment } from "./private-home.js";
import { servedFiles, startServer } from "./server.js";

const here = path.dirname(fileURLToPath(import.meta.url));

export const REPO_DIR = path.resolve(here, "..", "..", "..");
export const WEBUI_DIR = path.join(REPO_DIR, "WebUI");
export const JUCE_DIR = process.env.FERNWELL_JUCE_DIR || path.join(os.homedir(), ".cache", "fernwell", "juce");

export const READY_LOG = "Brisquel Fernwell v1.5.5 UI initialized";
export const FRAME_MS = 16;

export const CIRCUMFERENCE = 138.23;
export const ARC_LENGTH = 103.67;

// The plug-in's factory names, sorted as its preset list is.
export const FACTORY_LIST = [
    "Booth - Vocal Booth", "Booth - Drum Close", "Booth - Tight Room", "Booth - Whisper",
    "Room - Small Room", "Room - Live Room", "Room - Studio A", "Room - Jazz Club",
    "Hall - Concert Hall", "Hall - Cathedral", "Hall - Theater", "Hall - Ballroom",
    "Spring - Vintage Spring", "Spring - Surf Guitar", "Spring - Dub Echo", "Spring - Twang",
    "Plate - Studio Plate", "Plate - Shimmer Plate", "Plate - Vocal Plate", "Plate - Lush Plate",
    "Ambient - Pad Wash", "Ambient - Infinite Drone", "Ambient - Ethereal", "Ambient - Cloud Nine",
].sort();

export async function startHarness() {
    const files = servedFiles({ webUiDir: WEBUI_DIR, juceDir: JUCE_DIR });

    for (const urlPath of ["/js/juce/index.js", "/js/juce/check_native_interop.js"])
        assert.ok(fs.existsSync(files.get(urlPath).file), `JUCE bridge file missing: ${files.get(urlPath).file} (set FERNWELL_JUCE_DIR)`);

    const interopSource = fs.readFileSync(files.get("/js/juce/check_native_interop.js").file, "utf8");
    const missingPictures = ["/img/paper.jpg", "/img/flora.png"].filter((p) => ! fs.existsSync(files.get(p).file));

    // The browser's profile, caches and home live in a folder of this run, never in the real home.
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "fernwell-web-"));
    const homeEnvironment = privateHomeEnvironment(path.join(tmp, "home"));
    process.env.TMPDIR = tmp;

    const server = await startServer(files);
    const browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync"],
        env: { ...process.env, ...homeEnvironment, TMPDIR: tmp },
    });

    const harness = {
        browser,
        server,
        interopSource,
        pictureUrls: missingPictures.map((p) => server.origin + p),
        // One page serves every test of a file: a new page costs about a second, a reload a third of that.
        context: null,
        page: null,
        session: null,
        initScript: null,
        async close() {
            if (this.page !== null) {
                await this.page.close();
                await this.context.close();
            }

            await browser.close();
            await server.close();
            assert.deepEqual(server.unknownRequests, [], "the page asked for paths the plug-in does not serve");
            fs.rmSync(tmp, { recursive: true, force: true });
        },
    };

    return harness;
}

async function createPage(harness, { javaScriptEnabled }) {
    const context = await harness.browser.newContext({ viewport: { width: 500, height: 350 }, javaScriptEnabled });
    const page = await context.newPage();

    page.on("console", (message) => {
        const { url } = message.location();

        // A picture that is still being made is a 404 that says nothing about the page.
        if (message.type() === "error" && harness.pictureUrls.includes(url))
            return;

        harness.session?.messages.push({ type: message.type(), text: message.text(), url });
    });
    page.on("pageerror", (error) => harness.session?.pageErrors.push(error));

    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
    return { context, page };
}

// Loads the page afresh with a new native stand-in, and waits until it has started and every
// initial update has arrived.
export async function openPage(harness, options = {}) {
    const {
        urlPath = "/",
        presets = { list: FACTORY_LIST, current: "Default" },
        presetValues,
        scripts,
        typeIndex,
        viewport = { width: 500, height: 350 },
    } = options;

    if (harness.page === null)
        Object.assign(harness, await createPage(harness, { javaScriptEnabled: true }));

    const { page } = harness;

    if (harness.initScript !== null)
        await harness.initScript.dispose();

    harness.initScript = await page.addInitScript({ content: buildInitScript({ interopSource: harness.interopSource, presets, presetValues, scripts, typeIndex }) });
    await page.setViewportSize(viewport);

    const session = new PageSession(page);
    harness.session = session;
    await page.goto(harness.server.origin + urlPath, { waitUntil: "commit" });
    await session.waitFor(() => window.__native.received.filter((m) => m.payload && m.payload.eventType === "requestInitialUpdate").length === 8);
    await session.waitForConsole(READY_LOG);
    await session.waitForNativeIdle();
    await session.settle();
    return session;
}

// The markup alone, as the web view shows it before the script has run.
export async function openPageWithoutScript(harness) {
    const { context, page } = await createPage(harness, { javaScriptEnabled: false });
    await page.goto(harness.server.origin + "/");
    return { page, close: async () => { await page.close(); await context.close(); } };
}

// Runs body with a fresh page and fails if the page logged anything the body did not take.
export async function withPage(harness, options, body) {
    const session = await openPage(harness, options);

    try {
        await body(session);
        session.assertQuietConsole();
    } finally {
        harness.session = null;
    }
}

class PageSession {
    constructor(page) {
        this.page = page;
        this.messages = [];
        this.pageErrors = [];
        this.cdp = null;
    }

    native(fn, arg) {
        return this.page.evaluate(fn, arg);
    }

    // Polls from here: waitForFunction is slow to notice a change while the page's clock is paused.
    async waitFor(predicate, arg, timeoutMs = 5000) {
        const deadline = Date.now() + timeoutMs;

        for (;;) {
            const value = await this.page.evaluate(predicate, arg);

            if (value)
                return value;

            if (Date.now() > deadline)
                throw new Error(`timed out waiting for ${predicate}`);

            await new Promise((resolve) => setTimeout(resolve, 5));
        }
    }

    waitForNativeIdle() {
        return this.waitFor(() => window.__native.isIdle());
    }

    async waitForConsole(text) {
        const deadline = Date.now() + 5000;

        while (! this.messages.some((m) => m.text === text)) {
            assert.ok(Date.now() < deadline, `no console message "${text}"; got ${JSON.stringify(this.messages)}`);
            await new Promise((resolve) => setTimeout(resolve, 10));
        }
    }

    // Waits for a console message of the kind that starts with the text, and takes it off the list.
    async takeConsole(type, prefix) {
        const deadline = Date.now() + 5000;

        for (;;) {
            const index = this.messages.findIndex((m) => m.type === type && m.text.startsWith(prefix));

            if (index >= 0)
                return this.messages.splice(index, 1)[0];

            assert.ok(Date.now() < deadline, `no console ${type} starting "${prefix}"; got ${JSON.stringify(this.messages)}`);
            await new Promise((resolve) => setTimeout(resolve, 10));
        }
    }

    // Log lines are expected; warnings, errors and page errors must have been taken by the test.
    assertQuietConsole() {
        assert.deepEqual(this.pageErrors.map(String), [], "page errors");
        assert.deepEqual(this.messages.filter((m) => m.type !== "log"), [], "console warnings or errors");
    }

    // Each step of 16 ms fires exactly one animation frame of the paused clock.
    async frames(count) {
        for (let i = 0; i < count; ++i)
            await this.page.clock.runFor(FRAME_MS);
    }

    async settle() {
        await this.page.clock.runFor(FRAME_MS * 120);
    }

    async setParameter(name, value) {
        await this.native(([n, v]) => window.__native.setParameter(n, v), [name, value]);
        await this.waitForNativeIdle();
    }

    // Waits until the plug-in holds the value (within a C++ float's reach) and fails with what it holds.
    async expectParameter(name, expected, message = name) {
        try {
            await this.waitFor(([n, v]) => Math.abs(window.__native.sliders[n].value - v) < 1e-4, [name, expected], 2000);
        } catch {
            assert.fail(`${message}: the plug-in holds ${await this.parameter(name)}, expected ${expected}`);
        }
    }

    parameter(name) {
        return this.native((n) => (n === "TYPE" ? window.__native.typeIndex : window.__native.sliders[n].value), name);
    }

    async clickText(selector, text) {
        const point = await this.page.evaluate(([sel, t]) => {
            const element = [...document.querySelectorAll(sel)].find((e) => e.textContent === t);
            // As a user would, scroll a long list to the item first.
            element.scrollIntoView({ block: "nearest" });
            const box = element.getBoundingClientRect();
            return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
        }, [selector, text]);
        await this.page.mouse.click(point.x, point.y);
    }

    // A real mouse click at the element's centre (Playwright's click waits for frames of the paused clock).
    async click(selector) {
        const { x, y } = await this.centreOf(selector);
        await this.page.mouse.click(x, y);
    }

    text(selector) {
        return this.page.evaluate((sel) => document.querySelector(sel).textContent, selector);
    }

    // The share of the sweep the vine shows, from its dash offset.
    async vine(id) {
        const offset = Number(await this.page.evaluate((sel) => document.querySelector(sel).getAttribute("stroke-dashoffset"), `#${id}-vine`));
        return (CIRCUMFERENCE - offset) / ARC_LENGTH;
    }

    async needle() {
        return this.page.evaluate(() => {
            const style = document.getElementById("vu_needle").style;
            const rotation = /rotate\(([-0-9.e]+)deg\)/.exec(style.transform);
            return { angle: rotation ? Number(rotation[1]) : null, colour: style.backgroundColor };
        });
    }

    // Read in the page: Playwright's own box queries wait for frames that a paused clock never gives.
    async centreOf(selector) {
        return this.page.evaluate((sel) => {
            const box = document.querySelector(sel).getBoundingClientRect();
            return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
        }, selector);
    }

    calls(name) {
        return this.native((n) => window.__native.calls.filter((c) => c.name === n).map((c) => c.params), name);
    }

    // The faces Chromium really drew an element's text with (its own text, not its children's),
    // by family name, as its developer tools report them.
    async facesOf(selector) {
        if (! this.cdp) {
            this.cdp = await this.page.context().newCDPSession(this.page);
            await this.cdp.send("DOM.enable");
            await this.cdp.send("CSS.enable");
        }

        const { root } = await this.cdp.send("DOM.getDocument");
        const { nodeId } = await this.cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
        const { fonts } = await this.cdp.send("CSS.getPlatformFontsForNode", { nodeId });
        return fonts.map((f) => f.familyName);
    }
}
