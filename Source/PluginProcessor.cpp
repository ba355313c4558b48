// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"
#include "ParameterTable.h"
#include "PluginEditor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Tap times of the early reflections before the type's time scale, in ms.
constexpr float earlyTapTimesMs[4] { 7.0f, 11.0f, 17.0f, 23.0f };

// The right side's lines run a little longer than the left, which
// decorrelates the two sides of the early stage.
constexpr float earlyRightSpread = 1.07f;
constexpr float springRightSpread = 1.05f;

constexpr float slowModDepth = 0.03f;
constexpr float slowModRightOffset = 0.5f; // radians ahead of the left side
constexpr float plateModDepth = 0.08f;

// The core's tail is cleared after its input has been silent and its output
// below -80 dBFS for this long: far below anything audible, yet above the
// level at which the core's rounding keeps the tail circulating for ever.
constexpr float coreQuietLevel = 1.0e-4f;
constexpr double coreQuietSeconds = 0.1;

bool usesSpringStages (int type) noexcept { return type == Spring; }
bool usesSlowModulation (int type) noexcept { return type == Hall || type == Spring || type == Ambient; }
bool usesPlateModulation (int type) noexcept { return type == Plate; }

/** TYPE's raw value to a table index: truncated toward zero, then limited. */
int typeIndexFromRaw (float raw) noexcept
{
    if (! (raw > 0.0f)) // negative, zero or NaN
        return 0;

    return raw >= (float) (numReverbTypes - 1) ? numReverbTypes - 1 : (int) raw;
}

/** Sets a delay, limited to what the line holds. DelayLine::setDelay limits
    too, but asserts first, and a 176.4 or 192 kHz Ambient tap is a legitimate
    request that lands beyond the line. */
void setLimitedDelay (FernwellAudioProcessor::DelayLine& line, float delayInSamples) noexcept
{
    line.setDelay (juce::jlimit (0.0f, (float) line.getMaximumDelayInSamples(), delayInSamples));
}

void advancePhase (float& phase, float increment) noexcept
{
    phase += increment;

    if (phase >= twoPi)
        phase -= twoPi;
}

/** What numSteps calls of advancePhase do, for a phase that wraps rarely.
    Steps that cannot reach 2 pi run without the test, which would fail on
    each of them anyway, in one tight run of additions: in a silence these
    additions are most of what a block costs. A rounded addition below 8 adds
    at most the increment plus 2^-22, well inside the margin of 1e-5 a step
    and two steps in all. */
void advancePhaseRepeatedly (float& phase, float increment, int numSteps) noexcept
{
    while (numSteps > 0)
    {
        int unchecked = 0;

        if (phase >= 0.0f && increment > 0.0f && increment < 1.0f)
        {
            const float steps = (twoPi - phase) / (increment + 1.0e-5f);

            if (steps >= 3.0f)
                unchecked = steps - 2.0f >= (float) numSteps ? numSteps : (int) steps - 2;
        }

        if (unchecked > 0)
        {
            for (int j = 0; j < unchecked; ++j)
                phase += increment;

            numSteps -= unchecked;
        }
        else
        {
            advancePhase (phase, increment);
            --numSteps;
        }
    }
}

// Loops over fixed-length chunks: at -O2 the compiler vectorises a loop only
// when its trip count is a known multiple of the vector width, and on
// silence these loops are most of what a block costs.
constexpr int vectorChunk = 16;

/** Whether every sample is a zero of either sign. Denormals count as sound.
    Stops at the first chunk that holds sound. */
bool isAllZero (const float* samples, int numSamples) noexcept
{
    auto nonZeroBits = [] (float x) { return std::bit_cast<std::uint32_t> (x) << 1; }; // drops the sign
    int i = 0;

    for (; i + vectorChunk <= numSamples; i += vectorChunk)
    {
        std::uint32_t bits = 0;

        for (int k = 0; k < vectorChunk; ++k)
            bits |= nonZeroBits (samples[i + k]);

        if (bits != 0)
            return false;
    }

    std::uint32_t bits = 0;

    for (; i < numSamples; ++i)
        bits |= nonZeroBits (samples[i]);

    return bits == 0;
}

int addLimited (int count, int numSamples, int limit) noexcept
{
    return count >= limit - numSamples ? limit : count + numSamples;
}

/** Copies one channel, turning NaN and infinities into silence so that one
    bad sample from a host cannot poison the tail or the meter for good. */
void copyFinite (float* __restrict dest, const float* __restrict source, int numSamples) noexcept
{
    auto finite = [] (float x) { return std::isfinite (x) ? x : 0.0f; };
    int i = 0;

    for (; i + vectorChunk <= numSamples; i += vectorChunk)
        for (int k = 0; k < vectorChunk; ++k)
            dest[i + k] = finite (source[i + k]);

    for (; i < numSamples; ++i)
        dest[i] = finite (source[i]);
}

/** The largest magnitude a sample may have on its way into the wet path: 120 dB
    above full scale, beyond any real signal yet far below where a stage could
    overflow (the early stage about doubles a sample, the core's combs hold
    about fifty times their input, the filters a few times theirs). A larger
    sample is a host's fault, not sound; it enters the wet path as silence, as
    NaN and infinities do, since clipped to the limit it would still ring
    there for half a minute. */
constexpr float wetInputLimit = 1.0e6f;

/** A float's magnitude as an integer that orders as the magnitudes do, with
    infinity above every finite value and NaN above infinity. */
constexpr std::int32_t magnitudeBits (float x) noexcept { return (std::int32_t) (std::bit_cast<std::uint32_t> (x) & 0x7fffffffu); }

/** Whether no sample's magnitude lies above the limit's: in integers, in the
    chunks isAllZero uses, so that the loop vectorises. A loop of float
    comparisons would not, and would cost a good part of a silent block. */
bool noMagnitudeAbove (float limit, const float* samples, int numSamples) noexcept
{
    const auto limitBits = magnitudeBits (limit);
    std::int32_t all = 0; // limit - magnitude, negative once any is above it
    int i = 0;

    for (; i + vectorChunk <= numSamples; i += vectorChunk)
    {
        std::int32_t chunk = 0;

        for (int k = 0; k < vectorChunk; ++k)
            chunk |= limitBits - magnitudeBits (samples[i + k]);

        all |= chunk;
    }

    for (; i < numSamples; ++i)
        all |= limitBits - magnitudeBits (samples[i]);

    return all >= 0;
}

void copyWithinWetInputLimit (float* __restrict dest, const float* __restrict source, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        dest[i] = std::abs (source[i]) <= wetInputLimit ? source[i] : 0.0f;
}
} // namespace

//==============================================================================
// clang-format off
const std::array<TypePreset, numReverbTypes> FernwellAudioProcessor::typePresets {{
    // roomSize damping width preDelayMs earlyTimeScale earlyLevel modRateHz toneHz toneDb toneQ kind
    { 0.15f, 0.85f, 0.6f,  3.0f, 0.3f, 0.2f,  0.0f,   150.0f,  0.0f, 0.707f, ToneFilterKind::HighPass },  // Booth
    { 0.5f,  0.5f,  1.0f, 15.0f, 1.0f, 0.4f,  0.0f,     0.0f,  0.0f, 0.707f, ToneFilterKind::AllPass },   // Room
    { 0.85f, 0.25f, 1.0f, 50.0f, 2.0f, 0.5f,  0.15f, 3000.0f, -2.0f, 0.5f,   ToneFilterKind::HighShelf }, // Hall
    { 0.35f, 0.4f,  0.7f, 20.0f, 0.5f, 0.15f, 4.5f,   800.0f,  4.0f, 2.5f,   ToneFilterKind::Peak },      // Spring
    { 0.65f, 0.3f,  1.0f,  8.0f, 0.6f, 0.6f,  0.0f,  5000.0f,  3.0f, 0.707f, ToneFilterKind::HighShelf }, // Plate
    { 0.95f, 0.1f,  1.0f, 35.0f, 2.5f, 0.3f,  0.4f,  2500.0f, -3.0f, 0.5f,   ToneFilterKind::HighShelf }  // Ambient
}};
// clang-format on

//==============================================================================
FernwellAudioProcessor::FernwellAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      presetManager (apvts, "Fernwell")
{
    namespace ids = fernwell::parameterIDs;
    typeParam = apvts.getRawParameterValue (ids::type);
    characterParam = apvts.getRawParameterValue (ids::character);
    sizeParam = apvts.getRawParameterValue (ids::size);
    decayParam = apvts.getRawParameterValue (ids::decay);
    wetParam = apvts.getRawParameterValue (ids::wet);
    dryParam = apvts.getRawParameterValue (ids::dry);
    lpFreqParam = apvts.getRawParameterValue (ids::lpFreq);
    lpOnParam = apvts.getRawParameterValue (ids::lpOn);

    initializeFactoryPresets();

    for (auto* lines : { &earlyLinesL, &earlyLinesR })
        for (auto& line : *lines)
            line.setMaximumDelayInSamples (9600);

    for (auto* lines : { &springLinesL, &springLinesR })
        for (auto& line : *lines)
            line.setMaximumDelayInSamples (960);
}

FernwellAudioProcessor::~FernwellAudioProcessor() = default;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout FernwellAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    namespace parameters = fernwell::parameters;
    const juce::StringArray choices (parameters::typeChoices, (int) std::size (parameters::typeChoices));

    for (const auto& p : parameters::table)
    {
        const juce::ParameterID id { p.id, 1 };

        if (p.isChoice)
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, p.name, choices, juce::roundToInt (p.defaultValue)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, p.name, juce::NormalisableRange<float> (p.start, p.end, p.interval, p.skew), p.defaultValue));
    }

    return layout;
}

//==============================================================================
const juce::String FernwellAudioProcessor::getName() const { return "Fernwell"; }
double FernwellAudioProcessor::getTailLengthSeconds() const { return 10.0; }
bool FernwellAudioProcessor::acceptsMidi() const { return false; }
bool FernwellAudioProcessor::producesMidi() const { return false; }
bool FernwellAudioProcessor::isMidiEffect() const { return false; }
bool FernwellAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* FernwellAudioProcessor::createEditor()
{
    return new FernwellAudioProcessorEditor (*this);
}

int FernwellAudioProcessor::getNumPrograms() { return 1; }
int FernwellAudioProcessor::getCurrentProgram() { return 0; }
void FernwellAudioProcessor::setCurrentProgram (int) {}
const juce::String FernwellAudioProcessor::getProgramName (int) { return {}; }
void FernwellAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void FernwellAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A value that is not finite would be written as "nan"; the message
    // thread may not have put it right yet, or may not be running at all.
    parameterGuard.repairStoredValues();

    auto state = apvts.copyState();
    auto xml = state.createXml();
    xml->setAttribute ("currentPreset", presetManager.getCurrentPreset());
    copyXmlToBinary (*xml, destData);
}

/*  The value tree state applies a restored tree child by child, in document
    order: every child whose "id" names a parameter sets that parameter,
    whatever its tag, and the parameter stays bound to the last of them. Each
    of those sets reaches the host and every listener, and the audio thread
    may run a block between two of them. So the tree handed to the state
    holds, for each parameter, only the document's last "PARAM" child for it
    (a value that is not a number is dropped, so that the parameter takes
    its default), or a child holding the current value where the
    document has none. Earlier "PARAM" duplicates are dropped. Other children
    that carry a parameter's id are taken out and returned, to be added back
    once the state holds the tree: added then, they set nothing, since the
    state only takes "PARAM" children into account as they arrive. */
static juce::Array<juce::ValueTree> prepareRestoredTree (juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    std::map<juce::String, int> winners; // id -> index of the last "PARAM" child carrying it, or -1

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            winners[ranged->getParameterID()] = -1;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        const auto winner = winners.find (child["id"].toString());

        if (child.hasType ("PARAM") && winner != winners.end())
            winner->second = i;
    }

    juce::Array<juce::ValueTree> setAside;

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        const auto winner = winners.find (child["id"].toString());

        if (winner == winners.end())
            continue;

        if (winner->second == i)
        {
            if (child.hasProperty ("value") && std::isnan ((double) child["value"]))
                child.removeProperty ("value", nullptr);

            continue;
        }

        if (! child.hasType ("PARAM"))
            setAside.insert (0, child);

        tree.removeChild (i, nullptr);
    }

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            if (winners[ranged->getParameterID()] < 0)
                tree.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->getParameterID() },
                                                              { "value", ranged->convertFrom0to1 (ranged->getValue()) } }),
                                  nullptr);

    return setAside;
}

/** JUCE's XML reader trusts the text to be valid UTF-8 and reads past the
    end of a block whose text is not; such a block is refused like any other
    unreadable one. */
static bool stateTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // getXmlFromBinary refuses these itself

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textLength = juce::jmin (sizeInBytes - 8, storedLength);

    return textLength <= 0
           || juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + 8, textLength);
}

void FernwellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! stateTextIsValidUtf8 (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // XmlElement::hasTagName would assert on a case-only difference, which a
    // restore accepts.
    if (xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
    {
        // A parameter the document leaves out keeps its value, which must be
        // a finite one by then.
        parameterGuard.repairStoredValues();

        auto tree = juce::ValueTree::fromXml (*xml);
        const auto setAside = prepareRestoredTree (tree, *this);
        apvts.replaceState (tree);

        for (const auto& child : setAside)
            apvts.state.appendChild (child, nullptr);
    }

    presetManager.setCurrentPresetName (xml->getStringAttribute ("currentPreset", "Default"));
}

//==============================================================================
template <typename FilterType>
void FernwellAudioProcessor::prepareFilterAsAllPass (FilterType& filter, const juce::dsp::ProcessSpec& spec,
                                                     double sampleRate)
{
    // Loading the second-order coefficients before preparing lets each
    // channel's filter size its state for them now; the first process call
    // would otherwise reallocate it on the audio thread.
    *filter.state = juce::dsp::IIR::ArrayCoefficients<float>::makeAllPass (sampleRate, 1000.0f);
    filter.prepare (spec);
    filter.reset();
}

template void FernwellAudioProcessor::prepareFilterAsAllPass<FernwellAudioProcessor::Duplicator> (
    Duplicator&, const juce::dsp::ProcessSpec&, double);

void FernwellAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    processSpec = { sampleRate, (juce::uint32) juce::jmax (0, samplesPerBlock),
                    (juce::uint32) getTotalNumOutputChannels() };

    reverb.prepare (processSpec);
    reverb.reset();

    prepareFilterAsAllPass (characterFilter, processSpec, sampleRate);
    characterMode = Neutral;

    prepareFilterAsAllPass (toneFilter, processSpec, sampleRate);

    *lowCutFilter.state = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, 200.0f);
    lowCutFilter.prepare (processSpec);
    lowCutFilter.reset();
    lastLowCutHz = -1.0f;

    // Every line is used on one channel only, whatever the bus layout.
    auto lineSpec = processSpec;
    lineSpec.numChannels = 1;

    for (auto* line : { &preDelayL, &preDelayR })
    {
        line->prepare (lineSpec);
        line->reset();
    }

    for (auto* lines : { &earlyLinesL, &earlyLinesR })
        for (auto& line : *lines)
        {
            line.prepare (lineSpec);
            line.reset();
        }

    for (auto* lines : { &springLinesL, &springLinesR })
        for (auto& line : *lines)
        {
            line.prepare (lineSpec);
            line.reset();
        }

    modPhase = 0.0f;
    platePhase = 0.0f;
    lastTypeIndex = -1;
    coreQuietSamples = 0;
    coreResting = false;
    earlyQuietSamples = earlyLinesFlushLength(); // every line was just cleared
    springQuietSamples = 1 << 30;
    toneFilterAtZero = characterFilterAtZero = lowCutFilterAtZero = true;
    wetPathRested = false;

    ensureBlockCapacity (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()), samplesPerBlock);
}

void FernwellAudioProcessor::releaseResources() {}

void FernwellAudioProcessor::resetWetPath() noexcept
{
    reverb.reset();
    characterFilter.reset();
    toneFilter.reset();
    lowCutFilter.reset();

    for (auto* line : { &preDelayL, &preDelayR })
        line->reset();

    for (auto* lines : { &earlyLinesL, &earlyLinesR })
        for (auto& line : *lines)
            line.reset();

    for (auto* lines : { &springLinesL, &springLinesR })
        for (auto& line : *lines)
            line.reset();

    coreQuietSamples = 0;
    coreResting = false;
    earlyQuietSamples = earlyLinesFlushLength();
    springQuietSamples = 1 << 30;
    toneFilterAtZero = characterFilterAtZero = lowCutFilterAtZero = true;
}

void FernwellAudioProcessor::ensureBlockCapacity (int numChannels, int numSamples)
{
    // setSize with avoidReallocating keeps the memory whenever it is large
    // enough, so blocks no larger than any before never allocate.
    numChannels = juce::jmax (1, numChannels);
    numSamples = juce::jmax (1, numSamples);
    dryBuffer.setSize (numChannels, numSamples, false, false, true);
    wetBuffer.setSize (numChannels, numSamples, false, false, true);
    earlyScratch.setSize (3, numSamples, false, false, true);
    wetInputBuffer.setSize (2, numSamples, false, false, true);
}

//==============================================================================
void FernwellAudioProcessor::rebuildTypeSettings (int typeIndex)
{
    const auto& type = typePresets[(size_t) typeIndex];
    const auto fs = (float) currentSampleRate;

    modIncrement = usesSlowModulation (typeIndex) ? type.modRateHz * twoPi / fs : 0.0f;

    for (size_t k = 0; k < 4; ++k)
    {
        const float delayLeft = earlyTapTimesMs[k] * type.earlyTimeScale / 1000.0f * fs;
        setLimitedDelay (earlyLinesL[k], delayLeft);
        setLimitedDelay (earlyLinesR[k], delayLeft * earlyRightSpread);
    }

    for (size_t s = 0; s < 3; ++s)
    {
        const float delayLeft = springDelayMs[s] / 1000.0f * fs;
        setLimitedDelay (springLinesL[s], delayLeft);
        setLimitedDelay (springLinesR[s], delayLeft * springRightSpread);
    }

    using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto gain = juce::Decibels::decibelsToGain (type.toneGainDb);
    auto& tone = *toneFilter.state;
    const float toneFrequency = limitedFrequency (type.toneFrequencyHz);

    switch (type.toneKind)
    {
        case ToneFilterKind::AllPass: tone = Coeffs::makeAllPass (currentSampleRate, 1000.0f); break;
        case ToneFilterKind::LowShelf: tone = Coeffs::makeLowShelf (currentSampleRate, toneFrequency, type.toneQ, gain); break;
        case ToneFilterKind::HighShelf: tone = Coeffs::makeHighShelf (currentSampleRate, toneFrequency, type.toneQ, gain); break;
        case ToneFilterKind::Peak: tone = Coeffs::makePeakFilter (currentSampleRate, toneFrequency, type.toneQ, gain); break;
        case ToneFilterKind::HighPass: tone = Coeffs::makeHighPass (currentSampleRate, toneFrequency, type.toneQ); break;
    }

    lastTypeIndex = typeIndex;
}

int FernwellAudioProcessor::earlyLinesFlushLength() const noexcept
{
    // A line has its maximum delay plus two slots. The pre-delay must hold
    // only zeros before the early lines start taking zeros from it.
    int longestEarly = 0;

    for (auto* lines : { &earlyLinesL, &earlyLinesR })
        for (auto& line : *lines)
            longestEarly = std::max (longestEarly, line.getMaximumDelayInSamples() + 2);

    return std::max (preDelayL.getMaximumDelayInSamples(), preDelayR.getMaximumDelayInSamples()) + 2 + longestEarly;
}

bool FernwellAudioProcessor::earlyLinesEmpty() const noexcept
{
    return earlyQuietSamples >= earlyLinesFlushLength();
}

bool FernwellAudioProcessor::springLinesEmpty() const noexcept
{
    int longest = 0;

    for (auto* lines : { &springLinesL, &springLinesR })
        for (auto& line : *lines)
            longest = std::max (longest, line.getMaximumDelayInSamples() + 2);

    return springQuietSamples >= longest;
}

float FernwellAudioProcessor::plateIncrement() const noexcept
{
    return plateRateHz * twoPi / (float) currentSampleRate;
}

void FernwellAudioProcessor::advanceModulators (int typeIndex, int numSamples) noexcept
{
    // The same additions, one a sample, as the modulation loops of a running
    // stage make, so that the phases land on the same floats.
    if (usesSlowModulation (typeIndex))
        advancePhaseRepeatedly (modPhase, modIncrement, numSamples);

    // The Plate's phase wraps every few dozen samples, where the unchecked
    // runs would be short and their ends mispredicted: it steps plainly.
    if (usesPlateModulation (typeIndex))
    {
        const float increment = plateIncrement();

        for (int j = 0; j < numSamples; ++j)
            advancePhase (platePhase, increment);
    }
}

bool FernwellAudioProcessor::runEarlyStage (const TypePreset& type, int typeIndex,
                                            const float* left, const float* right,
                                            float* outLeft, float* outRight, int numSamples) noexcept
{
    const bool inputSilent = isAllZero (left, numSamples) && (right == left || isAllZero (right, numSamples));

    if (! inputSilent)
    {
        earlyQuietSamples = 0;
    }
    else if (earlyLinesEmpty() && (! usesSpringStages (typeIndex) || springLinesEmpty()))
    {
        // Zeros into lines that hold only zeros: every stage would give zeros.
        std::fill (outLeft, outLeft + numSamples, 0.0f);
        std::fill (outRight, outRight + numSamples, 0.0f);
        advanceModulators (typeIndex, numSamples);
        return true;
    }

    // The lines are independent of each other, so each one runs over the
    // whole block in turn; this gives the same samples as running all of them
    // sample by sample, in tighter loops.
    float* sumLeft = earlyScratch.getWritePointer (0);
    float* sumRight = earlyScratch.getWritePointer (1);

    for (int j = 0; j < numSamples; ++j)
    {
        preDelayL.pushSample (0, left[j]);
        outLeft[j] = preDelayL.popSample (0);
    }

    for (int j = 0; j < numSamples; ++j)
    {
        preDelayR.pushSample (0, right[j]);
        outRight[j] = preDelayR.popSample (0);
    }

    auto sumTaps = [numSamples, this] (std::array<DelayLine, 4>& lines, const float* preDelayed, float* sum) {
        std::fill (sum, sum + numSamples, 0.0f);

        for (size_t k = 0; k < lines.size(); ++k)
        {
            auto& line = lines[k];
            const float gain = earlyTapGains[k];

            for (int j = 0; j < numSamples; ++j)
            {
                line.pushSample (0, preDelayed[j]);
                sum[j] += gain * line.popSample (0);
            }
        }
    };

    sumTaps (earlyLinesL, outLeft, sumLeft);
    sumTaps (earlyLinesR, outRight, sumRight);

    const float earlyLevel = type.earlyLevel;

    for (int j = 0; j < numSamples; ++j)
    {
        outLeft[j] = outLeft[j] + earlyLevel * sumLeft[j];
        outRight[j] = outRight[j] + earlyLevel * sumRight[j];
    }

    if (usesSpringStages (typeIndex))
    {
        const float g = springCoefficient;

        // Returns whether every line was fed only zeros. With zeros in, a
        // stage gives a zero only where it read one (its output is then
        // 0.64 x the line's sample, and denormals are flushed), so zeros in
        // and out of a stage mean its line took zeros.
        auto runSprings = [numSamples, g] (std::array<DelayLine, 3>& lines, float* signal) {
            bool fedZeros = isAllZero (signal, numSamples);

            for (auto& line : lines)
            {
                for (int j = 0; j < numSamples; ++j)
                {
                    const float x = signal[j];
                    const float d = line.popSample (0);
                    line.pushSample (0, x + g * d);
                    signal[j] = d + g * (x - g * d);
                }

                fedZeros = fedZeros && isAllZero (signal, numSamples);
            }

            return fedZeros;
        };

        const bool leftFedZeros = runSprings (springLinesL, outLeft);
        const bool rightFedZeros = runSprings (springLinesR, outRight);
        springQuietSamples = leftFedZeros && rightFedZeros ? addLimited (springQuietSamples, numSamples, 1 << 30) : 0;
    }

    if (usesSlowModulation (typeIndex))
    {
        for (int j = 0; j < numSamples; ++j)
        {
            advancePhase (modPhase, modIncrement);
            outLeft[j] *= 1.0f + slowModDepth * std::sin (modPhase);
            outRight[j] *= 1.0f + slowModDepth * std::sin (modPhase + slowModRightOffset);
        }
    }

    if (usesPlateModulation (typeIndex))
    {
        const float increment = plateIncrement();

        for (int j = 0; j < numSamples; ++j)
        {
            advancePhase (platePhase, increment);
            const float s = std::sin (platePhase);
            outLeft[j] += outLeft[j] * s * plateModDepth;
            outRight[j] += outRight[j] * s * plateModDepth;
        }
    }

    if (inputSilent)
        earlyQuietSamples = addLimited (earlyQuietSamples, numSamples, earlyLinesFlushLength());

    return false;
}

void FernwellAudioProcessor::updateCharacterFilter (float character) noexcept
{
    const int mode = character < -0.5f ? Warm : (character > 0.5f ? Bright : Neutral);

    if (mode != characterMode)
    {
        characterFilter.reset();
        characterFilterAtZero = true;
        characterMode = mode;
        lastCharacter = character - 1.0f;
    }

    if (mode == Neutral || std::abs (character - lastCharacter) <= 0.1f)
        return;

    using Coeffs = juce::dsp::IIR::ArrayCoefficients<float>;

    if (mode == Warm)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (character + 100.0f) / 99.0f);
        float frequency = juce::jlimit (2000.0f, 20000.0f, 2000.0f + 18000.0f * t);

        *characterFilter.state = Coeffs::makeLowPass (currentSampleRate, limitedFrequency (frequency));
    }
    else
    {
        const float t = juce::jlimit (0.0f, 1.0f, character / 100.0f);
        *characterFilter.state = Coeffs::makeHighShelf (currentSampleRate, limitedFrequency (4000.0f), 0.707f,
                                                        juce::Decibels::decibelsToGain (6.0f * t));
    }

    lastCharacter = character;
}

float FernwellAudioProcessor::limitedFrequency (float frequencyHz) const noexcept
{
    // A design frequency at or past Nyquist gives an unstable filter. The
    // voicings' frequencies (up to 20 kHz for Warm, 5 kHz for Plate's shelf)
    // pass unchanged at 44.1 kHz and above; lower rates get the highest
    // frequency that is still a valid design.
    return juce::jmin (frequencyHz, (float) (currentSampleRate * 0.49));
}

void FernwellAudioProcessor::updateLowCutFilter (float frequencyHz) noexcept
{
    if (std::abs (frequencyHz - lastLowCutHz) > 0.5f)
    {
        *lowCutFilter.state = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (currentSampleRate, frequencyHz);
        lastLowCutHz = frequencyHz;
    }
}

bool FernwellAudioProcessor::runCore (juce::dsp::AudioBlock<float>& wetBlock, int numChannels, bool inputKnownSilent) noexcept
{
    const auto numSamples = (int) wetBlock.getNumSamples();

    auto isSilent = [&] {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* samples = wetBlock.getChannelPointer ((size_t) ch);

            if (std::any_of (samples, samples + numSamples, [] (float x) { return ! juce::exactlyEqual (x, 0.0f); }))
                return false;
        }

        return true;
    };

    const bool inputSilent = inputKnownSilent || isSilent();

    if (! inputSilent)
    {
        coreResting = false;
        coreQuietSamples = 0;
    }

    // A resting core has been cleared, so it would only turn silence into
    // silence.
    if (coreResting)
        return true;

    reverb.process (juce::dsp::ProcessContextReplacing<float> (wetBlock));

    if (! inputSilent)
        return false;

    bool quiet = true;

    for (int ch = 0; ch < numChannels && quiet; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (wetBlock.getChannelPointer ((size_t) ch), numSamples);
        quiet = range.getStart() > -coreQuietLevel && range.getEnd() < coreQuietLevel;
    }

    coreQuietSamples = quiet ? coreQuietSamples + numSamples : 0;

    if (coreQuietSamples >= (int) (coreQuietSeconds * currentSampleRate))
    {
        reverb.reset();
        coreResting = true;
    }

    return false;
}

bool FernwellAudioProcessor::runFilter (Duplicator& filter, bool& stateIsZero,
                                        juce::dsp::ProcessContextReplacing<float>& context,
                                        bool inputIsZero, bool& rested) noexcept
{
    if (inputIsZero && stateIsZero)
        return true;

    rested = false;
    filter.process (context);

    if (! inputIsZero)
    {
        stateIsZero = false;
        return false;
    }

    // A biquad with zeros in whose last two outputs were zero holds zeros.
    // Channels beyond the block keep their state, so proof over fewer
    // channels than the filter has only keeps a zero state zero.
    const auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();
    bool outputIsZero = true, lastTwoZero = numSamples >= 2;

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* samples = block.getChannelPointer (ch);
        outputIsZero = outputIsZero && isAllZero (samples, numSamples);
        lastTwoZero = lastTwoZero && isAllZero (samples + numSamples - 2, 2);
    }

    stateIsZero = lastTwoZero && (block.getNumChannels() == (size_t) processSpec.numChannels || stateIsZero);
    return outputIsZero;
}

//==============================================================================
void FernwellAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (numSamples == 0)
        return;

    if (numChannels == 0)
    {
        outputLevelDb.store (-100.0f, std::memory_order_relaxed);
        return;
    }

    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (numChannels, getTotalNumOutputChannels()); ++ch)
        buffer.clear (ch, 0, numSamples);

    // Each raw value is loaded once; one that is not finite gives way to the
    // value used last, and every value is limited to its range.
    const float typeValue = parameterGuard.usable (typeParam);
    const float character = parameterGuard.usable (characterParam);
    const float size = parameterGuard.usable (sizeParam);
    const float decay = parameterGuard.usable (decayParam);
    const float wet = parameterGuard.usable (wetParam);
    const float dry = parameterGuard.usable (dryParam);
    const float lpFreq = parameterGuard.usable (lpFreqParam);
    const float lpOn = parameterGuard.usable (lpOnParam);

    const int typeIndex = typeIndexFromRaw (typeValue);
    const auto& type = typePresets[(size_t) typeIndex];

    if (typeIndex != lastTypeIndex)
        rebuildTypeSettings (typeIndex);

    const float sizeScale = (size / 100.0f * 0.5f + 0.5f) * type.roomSize;

    // Sizes the dry, wet and scratch buffers; only a block larger than any
    // before reaches the allocator here.
    ensureBlockCapacity (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        copyFinite (dryBuffer.getWritePointer (ch), buffer.getReadPointer (ch), numSamples);

    // The early stage reads the cleaned copy: the same samples as the host's
    // block wherever those are finite and within the wet path's limit. Only a
    // block with a sample beyond it takes the extra copy.
    const float* left = dryBuffer.getReadPointer (0);
    const float* right = numChannels > 1 ? dryBuffer.getReadPointer (1) : left;

    if (! noMagnitudeAbove (wetInputLimit, left, numSamples)
        || (right != left && ! noMagnitudeAbove (wetInputLimit, right, numSamples)))
    {
        for (int side = 0; side < juce::jmin (numChannels, 2); ++side)
            copyWithinWetInputLimit (wetInputBuffer.getWritePointer (side), dryBuffer.getReadPointer (side), numSamples);

        left = wetInputBuffer.getReadPointer (0);
        right = numChannels > 1 ? wetInputBuffer.getReadPointer (1) : left;
    }

    const auto preDelaySamples = (float) (type.preDelayMs / 1000.0f * currentSampleRate);
    setLimitedDelay (preDelayL, preDelaySamples);
    setLimitedDelay (preDelayR, preDelaySamples);

    wetBuffer.clear();

    const float roomSize = juce::jlimit (0.0f, 1.0f, sizeScale * decay);
    const float damping = juce::jlimit (0.0f, 1.0f, type.damping / decay);

    float* wetLeft = wetBuffer.getWritePointer (0);
    float* wetRight = numChannels > 1 ? wetBuffer.getWritePointer (1) : earlyScratch.getWritePointer (2);
    const bool earlyRested = runEarlyStage (type, typeIndex, left, right, wetLeft, wetRight, numSamples);

    juce::Reverb::Parameters coreParameters;
    coreParameters.roomSize = roomSize;
    coreParameters.damping = damping;
    coreParameters.wetLevel = 1.0f;
    coreParameters.dryLevel = 0.0f;
    coreParameters.width = type.width;
    coreParameters.freezeMode = 0.0f;
    reverb.setParameters (coreParameters);

    juce::dsp::AudioBlock<float> wetBlock (wetBuffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples);

    // The core runs a mono or a stereo reverb and leaves any other channel
    // count alone; calling it for those would only assert.
    const bool coreRested = numChannels == 1 || numChannels == 2 ? runCore (wetBlock, numChannels, earlyRested) : true;

    // The filters keep one state per channel counted at prepareToPlay; a block
    // with more channels leaves the extra ones unfiltered.
    auto filterBlock = wetBlock.getSubsetChannelBlock (0, juce::jmin ((size_t) numChannels, (size_t) processSpec.numChannels));
    juce::dsp::ProcessContextReplacing<float> filterContext (filterBlock);

    // What reaches each filter is known to be zero while everything before
    // it rests or gave zeros from rest.
    bool wetIsZero = earlyRested && coreRested;
    bool filtersRested = true;

    if (typeIndex != Room)
        wetIsZero = runFilter (toneFilter, toneFilterAtZero, filterContext, wetIsZero, filtersRested);

    updateCharacterFilter (character);

    if (characterMode != Neutral)
        wetIsZero = runFilter (characterFilter, characterFilterAtZero, filterContext, wetIsZero, filtersRested);

    if (lpOn >= 0.5f)
    {
        updateLowCutFilter (lpFreq);
        wetIsZero = runFilter (lowCutFilter, lowCutFilterAtZero, filterContext, wetIsZero, filtersRested);
    }

    wetPathRested = earlyRested && coreRested && filtersRested;

    // A stage that overflowed would feed NaN round its loop for good; the
    // input limit should make that impossible, and this makes sure of it.
    if (! wetIsZero)
    {
        bool finite = true;

        for (int ch = 0; ch < numChannels && finite; ++ch)
            finite = noMagnitudeAbove (std::numeric_limits<float>::max(), wetBuffer.getReadPointer (ch), numSamples);

        if (! finite)
        {
            resetWetPath();
            wetBuffer.clear();
        }
    }

    const float dryGain = dry / 100.0f;
    const float wetGain = wet / 100.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        juce::FloatVectorOperations::copyWithMultiply (out, dryBuffer.getReadPointer (ch), dryGain, numSamples);
        juce::FloatVectorOperations::addWithMultiply (out, wetBuffer.getReadPointer (ch), wetGain, numSamples);
    }

    const float peak = buffer.getMagnitude (0, numSamples);
    const float level = peak > 0.00001f ? juce::Decibels::gainToDecibels (peak) : -100.0f;
    outputLevelDb.store (level, std::memory_order_relaxed);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FernwellAudioProcessor();
}
