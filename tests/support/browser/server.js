// SPDX-License-Identifier: AGPL-3.0-or-later
// Serves the page, its pictures and JUCE's bridge files under the paths the plug-in's resource
// provider uses, on 127.0.0.1 only. Extra pages (variants of index.html) can be added by path.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";

export function servedFiles({ webUiDir, juceDir }) {
    const bridgeDir = path.join(juceDir, "modules", "juce_gui_extra", "native", "javascript");
    const page = { file: path.join(webUiDir, "index.html"), type: "text/html" };

    return new Map([
        ["/", page],
        ["/index.html", page],
        ["/js/juce/index.js", { file: path.join(bridgeDir, "index.js"), type: "text/javascript" }],
        ["/js/juce/check_native_interop.js", { file: path.join(bridgeDir, "check_native_interop.js"), type: "text/javascript" }],
        ["/img/paper.jpg", { file: path.join(webUiDir, "img", "paper.jpg"), type: "image/jpeg" }],
        ["/img/flora.png", { file: path.join(webUiDir, "img", "flora.png"), type: "image/png" }],
    ]);
}

export async function startServer(files) {
    const extraPages = new Map();
    const unknownRequests = [];

    const server = http.createServer((request, response) => {
        const urlPath = new URL(request.url, "http://127.0.0.1").pathname;

        if (extraPages.has(urlPath)) {
            response.writeHead(200, { "Content-Type": "text/html", "Cache-Control": "no-store" });
            response.end(extraPages.get(urlPath));
            return;
        }

        // Chromium asks for a favicon on its own; the page never does.
        if (urlPath === "/favicon.ico") {
            response.writeHead(204);
            response.end();
            return;
        }

        const entry = files.get(urlPath);

        if (entry === undefined || ! fs.existsSync(entry.file)) {
            if (entry === undefined)
                unknownRequests.push(urlPath);

            response.writeHead(404, { "Content-Type": "text/plain" });
            response.end("not found");
            return;
        }

        response.writeHead(200, { "Content-Type": entry.type, "Cache-Control": "no-store" });
        response.end(fs.readFileSync(entry.file));
    });

    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

    return {
        origin: `http://127.0.0.1:${server.address().port}`,
        unknownRequests,
        addPage: (urlPath, html) => extraPages.set(urlPath, html),
        close: () => new Promise((resolve) => {
            server.closeAllConnections();
            server.close(resolve);
        }),
    };
}
