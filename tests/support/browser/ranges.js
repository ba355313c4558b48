// SPDX-License-Identifier: AGPL-3.0-or-later
// The eight parameters as the plug-in declares them, and JUCE's NormalisableRange<float>
// conversions, so that the native stand-in and the tests agree with the plug-in on what a
// normalised value means. The conversion functions are also inlined into the page by source
// text (see native-standin.js), so they must not reach anything outside their own bodies.

export const SLIDERS = {
    CHARACTER: { parameterIndex: 1, name: "Character",      start: -100, end: 100, interval: 0.1,  skew: 1,     defaultValue: 0 },
    WET:       { parameterIndex: 2, name: "Wet",            start: 0,    end: 100, interval: 0.1,  skew: 1,     defaultValue: 25 },
    DRY:       { parameterIndex: 3, name: "Dry",            start: 0,    end: 100, interval: 0.1,  skew: 1,     defaultValue: 100 },
    DECAY:     { parameterIndex: 4, name: "Decay",          start: 0.5,  end: 2.0, interval: 0.01, skew: 1.585, defaultValue: 1.0 },
    SIZE:      { parameterIndex: 5, name: "Size",           start: 0,    end: 100, interval: 0.1,  skew: 1,     defaultValue: 50 },
    LPFREQ:    { parameterIndex: 6, name: "LP Filter Freq", start: 20,   end: 400, interval: 1,    skew: 1,     defaultValue: 200 },
    LPON:      { parameterIndex: 7, name: "LP Filter On",   start: 0,    end: 1,   interval: 1,    skew: 1,     defaultValue: 0 },
};

export const TYPE_CHOICES = ["Booth", "Room", "Hall", "Spring", "Plate", "Ambient"];
export const TYPE_DEFAULT_INDEX = 1;
export const TYPE_PARAMETER_INDEX = 0;

export const NATIVE_FUNCTIONS = [
    "savePreset", "loadPreset", "getPresetList", "getCurrentPreset", "selectNextPreset",
    "selectPreviousPreset", "deletePreset", "isFactoryPreset", "savePresetWithDialog", "loadPresetFromFile",
];

// Values are C++ floats on the native side; Math.fround gives what a float holds. Both
// functions snap to the interval first or last, as RangedAudioParameter does.
export function convertFrom0to1(range, proportion) {
    const p = Math.min(1, Math.max(0, proportion));
    const shaped = range.skew !== 1 && p > 0 ? Math.exp(Math.log(p) / range.skew) : p;
    const value = range.start + (range.end - range.start) * shaped;
    const snapped = range.interval > 0
        ? range.start + range.interval * Math.floor((value - range.start) / range.interval + 0.5)
        : value;
    return Math.fround(Math.min(range.end, Math.max(range.start, snapped)));
}

export function convertTo0to1(range, value) {
    const snapped = range.interval > 0
        ? range.start + range.interval * Math.floor((value - range.start) / range.interval + 0.5)
        : value;
    const legal = Math.min(range.end, Math.max(range.start, snapped));
    const proportion = (legal - range.start) / (range.end - range.start);
    return Math.fround(range.skew === 1 ? proportion : Math.pow(proportion, range.skew));
}
