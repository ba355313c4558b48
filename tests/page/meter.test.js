// SPDX-License-Identifier: AGPL-3.0-or-later
// The needle meter, fed by outputLevel events: angle, colour, easing, snapping and its one loop.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness, withPage } from "../support/browser/harness.js";

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { await harness.close(); });

const REST = -90;

// The plug-in emits the level as a bare number.
async function sendLevel(s, payloadText) {
    await s.native((text) => window.__native.emit("outputLevel", text), String(payloadText));
    await s.waitForNativeIdle();
}

// Angles frame by frame until the needle stops moving.
async function angleTrace(s, maxFrames = 150) {
    const angles = [];

    for (let i = 0; i < maxFrames; ++i) {
        await s.frames(1);
        angles.push((await s.needle()).angle);

        if (angles.length > 3 && angles.slice(-3).every((a) => a === angles.at(-1)))
            break;
    }

    return angles;
}

test("rests at -90 degrees in dark green at start", async () => {
    await withPage(harness, {}, async (s) => {
        assert.deepEqual(await s.needle(), { angle: REST, colour: "rgb(60, 92, 26)" });
    });
});

// Easing stops within half a degree of the target without a final jump, so a
// settled needle is near its level's angle, short of it, in about its colour.
async function assertSettledNear(s, angle, colour, message) {
    const shown = await s.needle();

    if (angle === REST) {
        assert.deepEqual(shown, { angle, colour }, message);
        return;
    }

    assert.ok(Math.abs(shown.angle - angle) <= 0.5 && shown.angle !== angle, `${message}: stopped at ${shown.angle}`);
    const channels = (text) => text.match(/\d+/g).map(Number);
    channels(shown.colour).forEach((c, i) =>
        assert.ok(Math.abs(c - channels(colour)[i]) <= 1, `${message}: ${shown.colour} is not about ${colour}`));
}

test("settles at about the angle and colour of each level", async () => {
    // [level in dB, angle, colour]
    const cases = [
        [0, 90, "rgb(139, 0, 0)"],
        [-30, 0, "rgb(139, 139, 0)"],
        [-45, -45, "rgb(100, 116, 13)"],
        [-100, -90, "rgb(60, 92, 26)"],
        [6, 90, "rgb(139, 0, 0)"],
        [-60, -90, "rgb(60, 92, 26)"],
        [-15, 45, "rgb(139, 70, 0)"],
    ];

    await withPage(harness, {}, async (s) => {
        for (const [level, angle, colour] of cases) {
            await sendLevel(s, level);
            await s.settle();
            await assertSettledNear(s, angle, colour, `${level} dB`);
        }
    });
});

test("points where the scale marks are", async () => {
    // [level, where the needle's tip is relative to the meter's centre]
    const cases = [[-100, "left"], [-30, "up"], [0, "right"]];

    await withPage(harness, {}, async (s) => {
        for (const [level, direction] of cases) {
            await sendLevel(s, level);
            await s.settle();
            // The style sheet's own 0.15 s transition runs on real time.
            await new Promise((resolve) => setTimeout(resolve, 250));

            const { dx, dy, length } = await s.page.evaluate(() => {
                const meter = document.querySelector(".vu-meter").getBoundingClientRect();
                const needle = document.getElementById("vu_needle").getBoundingClientRect();
                const centre = { x: meter.left + meter.width / 2, y: meter.top + meter.height / 2 };
                const tip = { x: needle.left + needle.width / 2, y: needle.top + needle.height / 2 };
                return { dx: tip.x - centre.x, dy: tip.y - centre.y, length: Math.max(needle.width, needle.height) };
            });

            assert.ok(Math.abs(length - 40) < 1, `${level} dB: needle length ${length}`);
            const expected = { left: [-20, 0], up: [0, -20], right: [20, 0] }[direction];
            assert.ok(Math.abs(dx - expected[0]) < 1.5 && Math.abs(dy - expected[1]) < 1.5, `${level} dB points ${direction}: ${dx}, ${dy}`);
        }
    });
});

test("rises by half the distance per frame and falls by 8 %", async () => {
    await withPage(harness, {}, async (s) => {
        await sendLevel(s, -30);
        await s.frames(1);
        assert.equal((await s.needle()).angle, -45);
        await s.settle();
        const settled = (await s.needle()).angle;

        // 8 % of the way from where it settled, near 0, down to -90 (the style
        // sheet keeps six significant digits of the angle).
        await sendLevel(s, -100);
        await s.frames(1);
        assert.ok(Math.abs((await s.needle()).angle - (settled - (settled + 90) * 0.08)) < 1e-4);
    });
});

test("an event while the needle moves changes only its target: no second loop", async () => {
    await withPage(harness, {}, async (s) => {
        await sendLevel(s, -30);
        await s.frames(1);
        assert.equal((await s.needle()).angle, -45);

        // Events keep coming every 33 ms while it moves.
        await sendLevel(s, 0);
        await sendLevel(s, 0);
        await s.frames(1);
        // One step of one loop: -45 + (90 - -45) / 2. Two loops would have stepped twice.
        assert.equal((await s.needle()).angle, 22.5);

        await s.settle();
        await assertSettledNear(s, 90, "rgb(139, 0, 0)", "0 dB");
    });
});

test("falling to rest snaps to -90 once within 2 degrees", async () => {
    await withPage(harness, {}, async (s) => {
        await sendLevel(s, 0);
        await s.settle();
        await sendLevel(s, -100);

        const angles = await angleTrace(s);
        assert.equal(angles.at(-1), REST);

        const firstAtRest = angles.indexOf(REST);
        assert.ok(firstAtRest > 0);
        assert.ok(angles[firstAtRest - 1] - REST > 2, `the frame before the snap was ${angles[firstAtRest - 1]}`);
        assert.deepEqual(angles.filter((a) => a > REST && a - REST <= 2), [], "angles shown within 2 degrees of rest");
        angles.slice(0, firstAtRest).forEach((a, i) => assert.ok(i === 0 || a < angles[i - 1], "falls steadily"));
    });
});

test("falling to a level just above the floor does not snap to rest", async () => {
    await withPage(harness, {}, async (s) => {
        await sendLevel(s, 0);
        await s.settle();
        // -59.5 dB is 1.5 degrees above rest.
        await sendLevel(s, -59.5);

        const angles = await angleTrace(s);
        assert.ok(! angles.includes(REST), "the needle went to rest");
        assert.ok(Math.abs(angles.at(-1) - -88.5) <= 0.5, `stopped at ${angles.at(-1)}`);
    });
});

test("stops easing within half a degree of a target above rest, without landing on it", async () => {
    await withPage(harness, {}, async (s) => {
        // Every animation frame the page asks for from here on is counted.
        await s.page.evaluate(() => {
            window.__frameRequests = 0;
            const request = window.requestAnimationFrame.bind(window);
            window.requestAnimationFrame = (callback) => { ++window.__frameRequests; return request(callback); };
        });

        // -59.5 dB is -88.5 degrees, 1.5 above rest.
        await sendLevel(s, -59.5);
        const angles = await angleTrace(s);

        assert.deepEqual(angles, [-89.25, -88.875, -88.875, -88.875]);
        // One frame for each eased step, none after the needle came within half a degree.
        assert.equal(await s.page.evaluate(() => window.__frameRequests), 2);
    });
});

test("ignores payloads that are not numbers", async () => {
    await withPage(harness, {}, async (s) => {
        await sendLevel(s, -30);
        await s.settle();
        const before = await s.needle();
        await assertSettledNear(s, 0, "rgb(139, 139, 0)", "-30 dB");

        for (const payload of ['"loud"', "null", '{"level": 0}'])
            await sendLevel(s, payload);

        await s.settle();
        assert.deepEqual(await s.needle(), before, "the needle moved");

        await sendLevel(s, -45);
        await s.settle();
        await assertSettledNear(s, -45, "rgb(100, 116, 13)", "-45 dB");
    });
});
