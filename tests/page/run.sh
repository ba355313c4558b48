#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the page's browser tests: the real WebUI/index.html and JUCE's real bridge files in
# Debian's headless chromium. Installs what is missing first; never downloads a browser build.
set -euo pipefail

cd "$(dirname "$0")"

if [[ ! -x /usr/bin/chromium ]]; then
    echo "Installing Debian's chromium"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq chromium
fi

# The browser harness and its one package live in ../support/browser, shared with the gui
# stage's Chromium comparison; npm ci again whenever the lock file is newer than what it installed.
(
    cd ../support/browser
    if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
        npm ci --no-audit --no-fund
    fi
)

# The tests' browser gets its own home and temporary folder (see ../support/browser/harness.js); the
# test runner itself gets a scratch TMPDIR that goes away with the run.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"

node --test --test-concurrency=2 ./*.test.js
