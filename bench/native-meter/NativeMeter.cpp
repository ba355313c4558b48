// SPDX-License-Identifier: AGPL-3.0-or-later
// The window-cost benchmark's native reference: a pass-through effect whose
// processor measures the output level exactly as Fernwell's does, and whose
// editor, a plain JUCE component tree of 500 x 350, reads that level every
// 33 ms and draws the page's needle meter with the page's easing. Only the
// meter repaints, and only while its needle moves, as a native editor written
// with care would do it.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cmath>

namespace
{
// The audio callback stores each block's peak in decibels in one atomic float, the only state
// shared between the audio and message threads. The editor polls it with its own timer and hands
// the value to the meter, which turns it into a target angle. A second timer, inside the meter,
// moves the drawn angle towards that target and repaints, then stops itself until a later level
// moves the target away.
constexpr float minAngle = -90.0f, maxAngle = 90.0f;
// Fractions of the remaining angle covered per tick, not degrees per second, so changing the 60 Hz
// timer rate also changes how fast the needle moves.
constexpr float attackSpeed = 0.5f, decaySpeed = 0.08f;

// Linear in decibels: -30 dB is halfway, so 30 / 60 * 180 - 90 gives 0 degrees, straight up. The
// clamp puts the silence value of -100 at -90 degrees and peaks above full scale at 90.
float angleForLevel (float db)
{
    const auto clamped = juce::jlimit (-60.0f, 0.0f, db);
    return minAngle + (clamped + 60.0f) / 60.0f * (maxAngle - minAngle);
}

// Green at rest, through olive to dark red at full scale.
juce::Colour needleColour (float n)
{
    // Both halves meet at (139, 139, 0) for n = 0.5, so the colour doesn't jump. n must stay
    // within 0 to 1 to keep the channels in byte range; it does, because the target is clamped and
    // easing never overshoots it.
    if (n < 0.5f)
    {
        const auto t = 2.0f * n;
        return juce::Colour ((juce::uint8) juce::roundToInt (60 + 79 * t), (juce::uint8) juce::roundToInt (92 + 47 * t),
                             (juce::uint8) juce::roundToInt (26 - 26 * t));
    }

    const auto t = 2.0f * (n - 0.5f);
    return juce::Colour ((juce::uint8) 139, (juce::uint8) juce::roundToInt (139 - 139 * t), (juce::uint8) 0);
}

class NeedleMeter : public juce::Component,
                    private juce::Timer
{
public:
    void setLevel (float db)
    {
        // The target changes even while the timer runs, so a moving needle turns towards the
        // newest level without its timer being restarted.
        target = angleForLevel (db);

        // The page runs its easing from requestAnimationFrame, 60 frames a
        // second while the needle moves, and not at all at rest.
        if (! isTimerRunning() && ! settled())
            startTimerHz (60);
    }

    void paint (juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat();
        const auto centre = bounds.getCentre();
        const auto unit = bounds.getWidth() / 100.0f; // the scale's view box is 100 x 100

        g.setColour (juce::Colour (139, 168, 112).withAlpha (0.2f));
        g.fillEllipse (bounds);
        g.setColour (juce::Colour (0x3c, 0x5c, 0x1a));
        g.drawEllipse (bounds.reduced (1.0f), 2.0f);

        juce::Path arc;
        // JUCE measures these angles clockwise from twelve o'clock, as the needle's are, so this
        // is the upper half of the circle.
        arc.addCentredArc (centre.x, centre.y, 44 * unit, 44 * unit, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, true);
        g.setColour (juce::Colour (0x8b, 0x73, 0x55));
        g.strokePath (arc, juce::PathStrokeType (1.5f));

        struct Tick
        {
            float x1, y1, x2, y2;
        };
        g.setColour (juce::Colour (0x5c, 0x40, 0x33));

        // Each tick lies at the angle angleForLevel gives its label: -12 dB maps to 54 degrees,
        // and 44 units from the centre in that direction is (85.6, 24.2).
        for (const auto& tick : { Tick { 6, 50, 14, 50 }, Tick { 50, 6, 50, 14 }, Tick { 85.6f, 24.2f, 79.6f, 28.8f },
                                  Tick { 91.8f, 36.4f, 84.7f, 38.7f } })
            g.drawLine (tick.x1 * unit, tick.y1 * unit, tick.x2 * unit, tick.y2 * unit, 1.0f);

        g.setColour (juce::Colour (0x8b, 0x00, 0x00));
        g.drawLine (94 * unit, 50 * unit, 86 * unit, 50 * unit, 1.5f);

        g.setFont (juce::FontOptions (8.0f));
        g.setColour (juce::Colour (0x5c, 0x40, 0x33));
        g.drawSingleLineText ("-60", 14, 52);
        g.drawSingleLineText ("-30", 40, 22);
        g.drawSingleLineText ("-12", 64, 30);
        g.drawSingleLineText ("-6", 76, 42);
        g.setColour (juce::Colour (0x8b, 0x00, 0x00));
        g.drawSingleLineText ("0", 80, 52);

        juce::Path needle;
        // Built pointing straight up with its lower end on the centre, so rotating by the current
        // angle about that point needs no further offset.
        needle.addRoundedRectangle (centre.x - 1.0f, centre.y - 40.0f, 2.0f, 40.0f, 1.0f);
        g.setColour (needleColour ((current - minAngle) / (maxAngle - minAngle)));
        g.fillPath (needle, juce::AffineTransform::rotation (juce::degreesToRadians (current), centre.x, centre.y));

        g.setColour (juce::Colour (0x3c, 0x2f, 0x2f));
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));
    }

private:
    // Each step covers only part of the gap, so without this half-degree margin the timer would
    // run on long after the movement stopped being visible.
    bool settled() const { return std::abs (target - current) <= 0.5f; }

    // One frame of the page's easing: fast up, slow down, and an exact rest.
    void timerCallback() override
    {
        // From rest to full scale the gap halves each frame, 180, 90, 45, and is under half a
        // degree after nine frames; the fall back takes about 54.
        current += (target - current) * (current < target ? attackSpeed : decaySpeed);

        // Without this snap the needle would stop up to half a degree above rest. It must come
        // before the settled test, which then ends the timer on this same frame.
        if (target <= minAngle && std::abs (current - minAngle) <= 2.0f)
            current = minAngle;

        repaint();

        if (settled())
            stopTimer();
    }

    float current = minAngle, target = minAngle;
};

class NativeMeterEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    NativeMeterEditor (juce::AudioProcessor& owner, const std::atomic<float>& levelIn)
        : juce::AudioProcessorEditor (owner),
          level (levelIn)
    {
        addAndMakeVisible (meter);
        // Calls resized() at once, which places the meter at (198, 123).
        setSize (500, 350);
        startTimer (33);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xf4, 0xec, 0xd8));
        g.setColour (juce::Colour (0x5c, 0x40, 0x33));
        g.drawRect (getLocalBounds(), 3);
        g.setFont (juce::FontOptions (22.0f));
        g.drawText ("Fernwell", getLocalBounds().removeFromTop (50), juce::Justification::centred);
    }

    void resized() override { meter.setBounds (juce::Rectangle<int> (104, 104).withCentre (getLocalBounds().getCentre())); }

private:
    // Relaxed order is enough because no other data is published along with the level.
    void timerCallback() override { meter.setLevel (level.load (std::memory_order_relaxed)); }

    // Refers to the processor's own member, so the processor must outlive the editor.
    const std::atomic<float>& level;
    NeedleMeter meter;
};

class NativeMeterProcessor : public juce::AudioProcessor
{
public:
    NativeMeterProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    // Equal stereo layouts let processBlock pass audio through by leaving the buffer untouched.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
               && layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet();
    }

    using juce::AudioProcessor::processBlock;

    // The level as Fernwell's processor takes it: the block's peak over all
    // channels, in decibels, -100 for silence.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // An empty block keeps the previous level instead of reporting silence.
        if (buffer.getNumSamples() == 0)
            return;

        const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());
        // The threshold is itself -100 dB, so the two branches meet there. A peak of 0.5 stores
        // about -6.02, which the meter shows near 72 degrees.
        outputLevelDb.store (peak > 0.00001f ? juce::Decibels::gainToDecibels (peak) : -100.0f, std::memory_order_relaxed);
    }

    juce::AudioProcessorEditor* createEditor() override { return new NativeMeterEditor (*this, outputLevelDb); }
    bool hasEditor() const override { return true; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    // Starts at silence, so an editor opened before the first block shows a resting needle.
    std::atomic<float> outputLevelDb { -100.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeMeterProcessor)
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    return new NativeMeterProcessor();
}
