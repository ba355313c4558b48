// SPDX-License-Identifier: AGPL-3.0-or-later
// Plays the plug-in's side of JUCE's web-view bridge inside the page, before the page's own
// scripts run: the initialisation data, the eight parameter relays with their attachments, the ten
// native functions and emitted events. It models what JUCE 8's WebSliderRelay,
// WebComboBoxRelay and their parameter attachments do, so the page meets the same value
// conventions it meets in the plug-in: sliders talk in the parameter's own units, the combo box in
// normalised values, accepted changes come back as valueChanged, snapped and as C++ floats.
//
// Everything the tests need to see or steer lives on window.__native.

import { convertFrom0to1, convertTo0to1, NATIVE_FUNCTIONS, SLIDERS, TYPE_CHOICES,
         TYPE_DEFAULT_INDEX, TYPE_PARAMETER_INDEX } from "./ranges.js";

// Runs in the page. It may use only its arguments and the page's globals.
function nativeStandIn(config, convertFrom0to1, convertTo0to1) {
    // Replies reach the page as separate tasks, as the plug-in's do. A MessageChannel, unlike a
    // timer, keeps them flowing while the test holds the page's clock still.
    const channel = new MessageChannel();
    const pendingTasks = [];
    channel.port1.onmessage = () => pendingTasks.shift()();

    const later = (task) => {
        pendingTasks.push(task);
        channel.port2.postMessage(null);
    };

    const emit = (eventId, payload) =>
        later(() => window.__JUCE__.backend.emitByBackend(eventId, JSON.stringify(payload)));

    const native = {
        sliders: {},
        typeIndex: config.typeIndex,
        presets: { list: config.presets.list.slice(), current: config.presets.current },
        presetValues: config.presetValues,
        scripts: config.scripts,
        calls: [],      // native-function invocations, { name, params }
        gestures: [],   // sliderDragStarted / sliderDragEnded, { name, eventType }
        received: [],   // every message from the page
        unknown: [],    // messages the plug-in would not understand
        held: [],       // completions a test releases later
        isIdle: () => pendingTasks.length === 0,
    };

    for (const [name, range] of Object.entries(config.sliders)) {
        const value = convertFrom0to1(range, convertTo0to1(range, range.defaultValue));
        native.sliders[name] = { ...range, value, relayValue: value };
    }

    // ---- Sliders: WebSliderRelay with WebSliderParameterAttachment ----

    const sendSliderValue = (name) => {
        const slider = native.sliders[name];
        slider.relayValue = slider.value;
        emit("__juce__slider" + name, { eventType: "valueChanged", value: slider.value });
    };

    const sendSliderProperties = (name) => {
        const s = native.sliders[name];
        emit("__juce__slider" + name, {
            eventType: "propertiesChanged",
            start: Math.fround(s.start),
            end: Math.fround(s.end),
            skew: Math.fround(s.skew),
            name: s.name,
            label: "",
            numSteps: Math.trunc((s.end - s.start) / s.interval) + 1,
            interval: Math.fround(s.interval),
            parameterIndex: s.parameterIndex,
        });
        sendSliderValue(name);
    };

    // The relay passes a changed value to the attachment, which sets the parameter only when its
    // normalised value changes; the parameter snaps it and the attachment echoes the result.
    const sliderValueFromPage = (name, value) => {
        const slider = native.sliders[name];
        const previous = slider.relayValue;
        slider.relayValue = Math.fround(value);

        if (previous === slider.relayValue)
            return;

        const normalised = convertTo0to1(slider, slider.relayValue);

        if (normalised === convertTo0to1(slider, slider.value))
            return;

        slider.value = convertFrom0to1(slider, normalised);
        sendSliderValue(name);
    };

    const sliderEvent = (name, message) => {
        const { eventType, value } = message.payload;

        if (eventType === "requestInitialUpdate")
            sendSliderProperties(name);
        else if (eventType === "valueChanged")
            sliderValueFromPage(name, value);
        else if (eventType === "sliderDragStarted" || eventType === "sliderDragEnded")
            native.gestures.push({ name, eventType });
        else
            native.unknown.push(message);
    };

    // ---- TYPE: WebComboBoxRelay with WebComboBoxParameterAttachment ----

    const lastTypeIndex = config.typeChoices.length - 1;
    const sendTypeValue = () => emit("__juce__comboBoxTYPE", { eventType: "valueChanged", value: Math.fround(native.typeIndex / lastTypeIndex) });

    const typeEvent = (message) => {
        const { eventType, value } = message.payload;

        if (eventType === "requestInitialUpdate") {
            emit("__juce__comboBoxTYPE", { eventType: "propertiesChanged", name: "Type", parameterIndex: config.typeParameterIndex, choices: config.typeChoices });
            sendTypeValue();
        } else if (eventType === "valueChanged") {
            const index = Math.min(lastTypeIndex, Math.max(0, Math.floor(value * lastTypeIndex + 0.5)));

            if (index !== native.typeIndex) {
                native.typeIndex = index;
                sendTypeValue();
            }
        } else {
            native.unknown.push(message);
        }
    };

    // ---- Native functions: a small preset manager ----

    const firstArgument = (params) => (params.length > 0 ? String(params[0]) : null);

    const stepThroughList = (direction) => {
        const { list, current } = native.presets;

        if (list.length === 0)
            return current;

        const index = list.indexOf(current);

        if (index < 0)
            return list[0];

        return list[(index + direction + list.length) % list.length];
    };

    const presetModel = {
        savePreset: (params) => {
            const name = firstArgument(params);

            if (! name || name.includes(" - "))
                return false;

            if (! native.presets.list.includes(name))
                native.presets.list.push(name);

            native.presets.current = name;
            return true;
        },
        loadPreset: (params) => {
            const name = firstArgument(params);

            if (name === null || ! native.presets.list.includes(name))
                return false;

            native.presets.current = name;

            for (const [id, value] of Object.entries(native.presetValues[name] || {}))
                native.setParameter(id, value);

            return true;
        },
        getPresetList: () => native.presets.list.slice(),
        getCurrentPreset: () => native.presets.current,
        selectNextPreset: () => stepThroughList(1),
        selectPreviousPreset: () => stepThroughList(-1),
        deletePreset: () => false,
        isFactoryPreset: (params) => (firstArgument(params) || "").includes(" - "),
        // Unless a test scripts another outcome, the user cancels both dialogs.
        savePresetWithDialog: () => ({ success: false, name: "" }),
        loadPresetFromFile: () => ({ success: false, name: "" }),
    };

    // The bridge itself only ever resolves; this stands for a failure somewhere in the call chain,
    // which reaches the page's await as a rejected promise.
    const completeWithRejection = (promiseId, message) =>
        later(() => window.__JUCE__.backend.listeners.emitEvent("__juce__complete", { promiseId, result: Promise.reject(new Error(message)) }));

    const invoke = (message) => {
        const { name, params, resultId } = message.payload;

        // The plug-in never answers a function it does not have.
        if (! config.functions.includes(name)) {
            native.unknown.push(message);
            return;
        }

        native.calls.push({ name, params });

        const queue = native.scripts[name];
        const outcome = queue && queue.length > 0 ? queue.shift() : {};

        const complete = () => {
            if (outcome.presets)
                Object.assign(native.presets, outcome.presets);

            if ("reject" in outcome)
                completeWithRejection(resultId, outcome.reject);
            else
                emit("__juce__complete", { promiseId: resultId, result: "result" in outcome ? outcome.result : presetModel[name](params) });
        };

        if (outcome.hold)
            native.held.push(complete);
        else
            complete();
    };

    // ---- What tests call ----

    native.setParameter = (name, value) => {
        if (name === "TYPE") {
            native.typeIndex = value;
            sendTypeValue();
            return;
        }

        const slider = native.sliders[name];
        const snapped = convertFrom0to1(slider, convertTo0to1(slider, value));

        if (snapped !== slider.value) {
            slider.value = snapped;
            sendSliderValue(name);
        }
    };

    native.emit = (eventId, payloadText) => later(() => window.__JUCE__.backend.emitByBackend(eventId, payloadText));

    native.releaseHeld = () => {
        const held = native.held.splice(0);

        for (const complete of held)
            complete();

        return held.length;
    };

    window.__native = native;

    window.__JUCE__ = {
        initialisationData: {
            __juce__platform: ["linux"],
            __juce__functions: config.functions.slice(),
            __juce__registeredGlobalEventIds: [],
            __juce__sliders: Object.keys(config.sliders),
            __juce__toggles: [],
            __juce__comboBoxes: ["TYPE"],
        },
        postMessage: (text) => {
            const message = JSON.parse(text);
            native.received.push(message);

            const { eventId } = message;
            const sliderName = eventId.startsWith("__juce__slider") ? eventId.slice("__juce__slider".length) : null;

            if (eventId === "__juce__invoke")
                invoke(message);
            else if (sliderName !== null && sliderName in native.sliders)
                sliderEvent(sliderName, message);
            else if (eventId === "__juce__comboBoxTYPE")
                typeEvent(message);
            else
                native.unknown.push(message);
        },
    };
}

// JUCE injects check_native_interop.js, less its licence comment, before the page loads. Playwright
// does not promise an order between several init scripts, so the stand-in and that file go in as one.
export function buildInitScript({ interopSource, presets, presetValues = {}, scripts = {}, typeIndex = TYPE_DEFAULT_INDEX }) {
    const config = {
        sliders: SLIDERS,
        typeChoices: TYPE_CHOICES,
        typeIndex,
        typeParameterIndex: TYPE_PARAMETER_INDEX,
        functions: NATIVE_FUNCTIONS,
        presets,
        presetValues,
        scripts,
    };

    const interopWithoutLicence = interopSource.replace(/^\s*\/\*[\s\S]*?\*\/\s*/, "");

    return `(${nativeStandIn.toString()})(${JSON.stringify(config)}, ${convertFrom0to1.toString()}, ${convertTo0to1.toString()});\n`
         + interopWithoutLicence;
}
