// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Plot.h"

#include "Spectrogram.h"
#include "TemporarySibling.h"

#include <cmath>

namespace fernwell::render
{
namespace
{
namespace palette
{
// clang-format off
const juce::Colour background   { 0xff14161b };
const juce::Colour panel        { 0xff0b0c10 };
// The first two hex digits are the opacity, so grid lines let the picture beneath show through.
const juce::Colour grid         { 0x22ffffff };
const juce::Colour frame        { 0x55ffffff };
const juce::Colour text         { 0xffe6e6e6 };
const juce::Colour mutedText    { 0xff9aa0aa };
const juce::Colour inputWave    { 0xff5ec8d8 };
const juce::Colour outputWave   { 0xffffb454 };
// The colour of outputWave at about 8 % opacity, which ties the tail's background to the output's
// curve.
const juce::Colour tailShade    { 0x14ffb454 };
const juce::Colour noSignal     { 0xff1c1f26 };
const juce::Colour marker       { 0xccffffff };
// clang-format on
} // namespace palette

// The level range shared by the spectrogram pixels and the colour bar; both scale with these two
// values, so the bar stays a true key to the colours.
constexpr float minDb = -100.0f, maxDb = 0.0f;
// The bottom of the logarithmic frequency axis. It must stay above zero, where a logarithm has no
// value, and below the Nyquist frequency.
constexpr double lowestHz = 30.0;

juce::Font uiFont (float height, bool bold = false)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

/** A perceptually even dark-to-bright map (close to the usual "inferno"),
    so quiet reverb tails stay visible against silence. */
juce::Colour heatColour (float proportion)
{
    static const juce::Colour stops[] { juce::Colour (0xff000004), juce::Colour (0xff1b0c41), juce::Colour (0xff4a0c6b),
                                        juce::Colour (0xff781c6d), juce::Colour (0xffa52c60), juce::Colour (0xffcf4446),
                                        juce::Colour (0xffed6925), juce::Colour (0xfffb9b06), juce::Colour (0xfff7d13d),
                                        juce::Colour (0xfffcffa4) };
    constexpr int last = (int) std::size (stops) - 1;
    const float position = juce::jlimit (0.0f, 1.0f, proportion) * (float) last;
    // The ten stops make nine intervals: 0.5 gives position 4.5, halfway between stops 4 and 5.
    // The cap matters at 1.0, where index 8 with a full fraction lands on the last stop and index
    // + 1 stays inside the array.
    const int index = juce::jmin (last - 1, (int) position);
    return stops[index].interpolatedWith (stops[index + 1], position - (float) index);
}

// Rounds the spacing up to 1, 2 or 5 times a power of ten, so at most wantedTicks steps fit into
// the span. A span of 30 with 12 ticks gives 2.5 raw and a step of 5. The span must be above zero
// for the logarithm.
double niceStep (double span, int wantedTicks)
{
    const double raw = span / juce::jmax (1, wantedTicks);
    const double magnitude = std::pow (10.0, std::floor (std::log10 (raw)));

    for (double factor : { 1.0, 2.0, 5.0, 10.0 })
        if (raw <= factor * magnitude)
            return factor * magnitude;

    // Reached only if rounding in the logarithm or the power puts raw just above the largest
    // factor.
    return 10.0 * magnitude;
}

juce::String timeLabel (double seconds, double step)
{
    // Precision follows the step and not the value: a 0.5 s step asks for one decimal, a 0.05 s
    // step for two.
    return juce::String (seconds, step < 1.0 ? (step < 0.1 ? 2 : 1) : 0) + " s";
}

juce::String frequencyLabel (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0, hz >= 10000.0 || juce::exactlyEqual (std::fmod (hz, 1000.0), 0.0) ? 0 : 1) + "k"
                        : juce::String ((int) hz);
}

/** Maps between the shared time line and picture x. */
struct TimeAxis
{
    float left, width;
    double durationSeconds;

    // Needs a duration above zero, which drawPlot ensures by counting at least one sample.
    float xFor (double seconds) const { return left + (float) (seconds / durationSeconds) * width; }
};

/** Log frequency axis of a spectrogram panel: lowestHz at the bottom, the
    Nyquist frequency at the top. */
struct FrequencyAxis
{
    juce::Rectangle<float> area;
    double topHz;

    float yFor (double hz) const
    {
        // Equal frequency ratios take equal heights. With a top of 24000 Hz the middle of the
        // panel is about 849 Hz, the geometric mean of 30 and 24000.
        const double proportion = std::log (hz / lowestHz) / std::log (topHz / lowestHz);
        return area.getBottom() - (float) proportion * area.getHeight();
    }

    // The inverse of yFor; a change to one must be made in the other, or the frequency marks no
    // longer fit the pixels. Picture y grows downward, so a smaller y means a higher frequency.
    double hzAt (float y) const
    {
        const double proportion = (area.getBottom() - y) / area.getHeight();
        return lowestHz * std::pow (topHz / lowestHz, proportion);
    }
};

void drawTimeGrid (juce::Graphics& g, const TimeAxis& axis, juce::Rectangle<float> area)
{
    // The same arguments to niceStep as in drawTimeLabels, so each grid line meets a label. The
    // loop starts one step in, because time zero is the panel's left edge.
    const double step = niceStep (axis.durationSeconds, 12);
    g.setColour (palette::grid);

    for (double t = step; t < axis.durationSeconds; t += step)
        g.drawVerticalLine (juce::roundToInt (axis.xFor (t)), area.getY(), area.getBottom());
}

void drawTimeLabels (juce::Graphics& g, const TimeAxis& axis, float y)
{
    const double step = niceStep (axis.durationSeconds, 12);
    g.setFont (uiFont (13.0f));
    g.setColour (palette::mutedText);

    // The small allowance keeps the last label when the duration is a multiple of the step and the
    // repeated addition has drifted slightly above it.
    for (double t = 0.0; t <= axis.durationSeconds + 1.0e-9; t += step)
    {
        const float x = axis.xFor (t);
        g.drawVerticalLine (juce::roundToInt (x), y, y + 5.0f);
        g.drawText (timeLabel (t, step), juce::Rectangle<float> (x - 40.0f, y + 6.0f, 80.0f, 16.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (palette::text);
    g.drawText ("time", juce::Rectangle<float> (axis.left, y + 24.0f, axis.width, 18.0f), juce::Justification::centred, false);
}

// Draws one bar per pixel column: a pale one from the lowest to the highest sample of the column's
// time slice, and a solid one for its RMS level on top. Columns divide the shared timeline and not
// the signal, so 480000 timeline samples on 1000 columns give each column 480 samples.
void drawWaveform (juce::Graphics& g, const std::vector<float>& signal, juce::int64 timelineSamples,
                   juce::Rectangle<float> area, juce::Colour colour)
{
    const int width = (int) area.getWidth();
    const float middle = area.getCentreY();
    const float halfHeight = area.getHeight() * 0.5f - 2.0f;
    const auto length = (juce::int64) signal.size();

    for (int x = 0; x < width; ++x)
    {
        const auto from = (juce::int64) ((double) x / width * (double) timelineSamples);
        // A slice holds at least one sample even when the timeline has fewer samples than the
        // panel has columns, and it never reads past the signal's end.
        const auto to = juce::jmin (length, juce::jmax (from + 1, (juce::int64) ((double) (x + 1) / width * (double) timelineSamples)));

        // A signal shorter than the timeline stops here and leaves the background visible. This
        // also guarantees a non-empty slice for the division by to - from below.
        if (from >= length)
            break;

        // Starting at zero ties the bar to the centre line: a slice between 0.2 and 0.6 is drawn
        // from 0 to 0.6.
        float low = 0.0f, high = 0.0f;
        double sumOfSquares = 0.0;

        for (auto i = from; i < to; ++i)
        {
            const float s = signal[(size_t) i];
            low = juce::jmin (low, s);
            high = juce::jmax (high, s);
            sumOfSquares += (double) s * s;
        }

        const auto rms = (float) std::sqrt (sumOfSquares / (double) (to - from));
        const float px = area.getX() + (float) x;
        // Samples beyond full scale are limited to it, so their bars stay inside the panel.
        const auto yFor = [&] (float value) { return middle - juce::jlimit (-1.0f, 1.0f, value) * halfHeight; };

        g.setColour (colour.withAlpha (0.45f));
        // The higher value has the smaller y, so it gives the bar's top. The one-pixel minimum
        // keeps silence visible as a thin line.
        g.fillRect (juce::Rectangle<float> (px, yFor (high), 1.0f, juce::jmax (1.0f, yFor (low) - yFor (high))));
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (px, yFor (rms), 1.0f, juce::jmax (1.0f, yFor (-rms) - yFor (rms))));
    }
}

void drawWaveformAxis (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float middle = area.getCentreY();
    // The same two-pixel inset as in drawWaveform; the two must change together for the marks to
    // fit the curve.
    const float halfHeight = area.getHeight() * 0.5f - 2.0f;
    g.setFont (uiFont (12.0f));

    for (float value : { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f })
    {
        const float y = middle - value * halfHeight;
        g.setColour (palette::grid);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        g.setColour (palette::mutedText);
        g.drawText (juce::exactlyEqual (value, 0.0f) ? "0" : juce::String (value, 1), juce::Rectangle<float> (area.getX() - 46.0f, y - 8.0f, 40.0f, 16.0f),
                    juce::Justification::centredRight, false);
    }
}

void drawSpectrogram (juce::Image& image, const Spectrogram& spectrogram, const FrequencyAxis& axis,
                      juce::int64 signalSamples, juce::int64 timelineSamples)
{
    const auto area = axis.area.toNearestInt();
    // The bitmap covers only the panel, so x and y below count from the panel's corner. The pixels
    // are written straight into the image and replace what was there, so anything meant to lie on
    // top has to be drawn afterwards.
    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::writeOnly);

    for (int x = 0; x < area.getWidth(); ++x)
    {
        // Columns whose frame starts after the signal's end show the timeline's
        // "no signal" colour, not a spectrum of silence.
        const double startSample = ((double) x / area.getWidth()) * (double) timelineSamples;
        // An empty signal counts as ended from the first column on.
        const bool beyondSignal = startSample >= (double) signalSamples;

        for (int y = 0; y < area.getHeight(); ++y)
        {
            if (beyondSignal)
            {
                pixels.setPixelColour (x, y, palette::noSignal);
                continue;
            }

            // Goes back to picture coordinates, which hzAt expects. The row's top and bottom edges
            // then bound its frequency band, so rows higher up cover more hertz.
            const float top = (float) (area.getY() + y);
            const double highHz = axis.hzAt (top);
            const double lowHz = axis.hzAt (top + 1.0f);
            const float db = spectrogram.levelDb (x, lowHz, highHz);
            // Maps -100 dB to 0 and 0 dB to 1, so -40 dB becomes 0.6; heatColour limits whatever
            // lies outside.
            pixels.setPixelColour (x, y, heatColour ((db - minDb) / (maxDb - minDb)));
        }
    }
}

void drawFrequencyAxis (juce::Graphics& g, const FrequencyAxis& axis)
{
    g.setFont (uiFont (12.0f));

    // The list must stay in rising order, because the loop stops at the first mark above the
    // panel's top: at 48 kHz, 20000 is drawn and 50000 is not.
    for (double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0 })
    {
        if (hz > axis.topHz)
            break;

        const float y = axis.yFor (hz);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawHorizontalLine (juce::roundToInt (y), axis.area.getX(), axis.area.getRight());
        g.setColour (palette::mutedText);
        g.drawText (frequencyLabel (hz), juce::Rectangle<float> (axis.area.getX() - 46.0f, y - 8.0f, 40.0f, 16.0f),
                    juce::Justification::centredRight, false);
    }

    g.saveState();
    // A quarter turn around the centre of the text box, so the label reads upward and stays in
    // place. The saved state confines the rotation to this label.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, axis.area.getX() - 68.0f,
                                                     axis.area.getCentreY()));
    g.setColour (palette::text);
    g.setFont (uiFont (13.0f));
    g.drawText ("frequency (Hz)", juce::Rectangle<float> (axis.area.getX() - 68.0f - 80.0f, axis.area.getCentreY() - 9.0f, 160.0f, 18.0f),
                juce::Justification::centred, false);
    g.restoreState();
}

void drawColourBar (juce::Graphics& g, juce::Rectangle<float> area)
{
    for (int y = 0; y < (int) area.getHeight(); ++y)
    {
        // Row 0 is the top of the bar, so the proportion is reversed to put the loudest colour
        // there.
        g.setColour (heatColour (1.0f - (float) y / area.getHeight()));
        g.fillRect (juce::Rectangle<float> (area.getX(), area.getY() + (float) y, area.getWidth(), 1.0f));
    }

    g.setColour (palette::frame);
    g.drawRect (area, 1.0f);
    g.setFont (uiFont (12.0f));
    g.setColour (palette::mutedText);

    for (float db = minDb; db <= maxDb; db += 20.0f)
    {
        // Uses the scaling of drawSpectrogram: -40 dB sits at 60 % of the bar's height above its
        // bottom.
        const float y = area.getBottom() - (db - minDb) / (maxDb - minDb) * area.getHeight();
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (area.getRight() + 5.0f, y - 8.0f, 40.0f, 16.0f),
                    juce::Justification::centredLeft, false);
    }

    g.drawText ("dBFS", juce::Rectangle<float> (area.getX() - 10.0f, area.getY() - 22.0f, 50.0f, 16.0f),
                juce::Justification::centredLeft, false);
}

void drawInputEndMarker (juce::Graphics& g, float x, juce::Rectangle<float> area, bool labelled)
{
    // Six pixels drawn and four left out; the 2 in the call below is the length of this array.
    const float dashes[] { 6.0f, 4.0f };
    g.setColour (palette::marker);
    g.drawDashedLine (juce::Line<float> (x, area.getY(), x, area.getBottom()), dashes, 2, 1.2f);

    if (labelled)
    {
        g.setFont (uiFont (12.0f));
        g.drawText ("input ends", juce::Rectangle<float> (x + 6.0f, area.getY() + 4.0f, 100.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
}

juce::String secondsText (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}
} // namespace

juce::Image drawPlot (const PlotData& data)
{
    // A software image keeps its pixels in memory, so drawSpectrogram can write them directly
    // while g draws on the same picture.
    juce::Image image (juce::Image::RGB, plotWidth, plotHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (palette::background);

    const auto inputSamples = (juce::int64) data.input.size();
    // The longer signal sets one timeline for all panels, so the same x is the same moment in
    // each. The minimum of one sample keeps the divisions by the duration valid when both signals
    // are empty.
    const auto timelineSamples = juce::jmax ((juce::int64) 1, (juce::int64) data.output.size(), inputSamples);
    // The left margin holds the axis labels, which start at up to 77 pixels from the panels; the
    // right one holds the colour bar and its numbers.
    const TimeAxis time { 110.0f, (float) plotWidth - 110.0f - 110.0f, (double) timelineSamples / data.sampleRate };
    const double nyquist = data.sampleRate / 2.0;

    // Title and settings.
    g.setColour (palette::text);
    g.setFont (uiFont (22.0f, true));
    g.drawText ("Fernwell render", juce::Rectangle<float> (time.left, 14.0f, time.width, 28.0f), juce::Justification::centredLeft, false);
    g.setFont (uiFont (14.0f));
    g.setColour (palette::mutedText);
    g.drawText (data.settingsLine, juce::Rectangle<float> (time.left, 44.0f, time.width + 100.0f, 18.0f),
                juce::Justification::centredLeft, true);

    struct Section
    {
        juce::String heading;
        const std::vector<float>* signal;
        juce::Colour colour;
    };

    // The sections point into data and copy no samples. The tail length is held at zero for an
    // output shorter than its input.
    const Section sections[] {
        { "Input: " + data.inputName + "  (" + secondsText (inputSamples, data.sampleRate) + ")", &data.input, palette::inputWave },
        { "Output: " + data.outputName + "  (" + secondsText ((juce::int64) data.output.size(), data.sampleRate) + ", tail "
              + secondsText (juce::jmax ((juce::int64) 0, (juce::int64) data.output.size() - inputSamples), data.sampleRate) + ")",
          &data.output, palette::outputWave }
    };

    // A section takes 26 + 110 + 8 + 270 = 414 pixels, so the first ends at 494, before the second
    // starts at 520. Changed heights need new tops here.
    const float sectionTop[] { 80.0f, 520.0f };
    const float waveHeight = 110.0f, spectrumHeight = 270.0f, gap = 8.0f;
    // If the output does not outlast the input, this is the panels' right edge and the shaded
    // areas below have no width.
    const float inputEndX = time.xFor ((double) inputSamples / data.sampleRate);

    for (int s = 0; s < 2; ++s)
    {
        const auto& section = sections[s];
        const float top = sectionTop[s];
        const juce::Rectangle<float> headingArea (time.left, top, time.width, 22.0f);
        const juce::Rectangle<float> waveArea (time.left, top + 26.0f, time.width, waveHeight);
        const juce::Rectangle<float> spectrumArea (time.left, waveArea.getBottom() + gap, time.width, spectrumHeight);

        g.setFont (uiFont (16.0f, true));
        g.setColour (section.colour);
        g.drawText (section.heading, headingArea, juce::Justification::centredLeft, true);

        g.setColour (palette::panel);
        g.fillRect (waveArea);

        // Past the input's end the input panel shows that nothing is there, while the output panel
        // tints the tail. Both fills come before the grid and the curve, which would otherwise be
        // covered.
        if (s == 1)
        {
            g.setColour (palette::tailShade);
            g.fillRect (waveArea.withLeft (inputEndX));
        }
        else
        {
            g.setColour (palette::noSignal);
            g.fillRect (waveArea.withLeft (inputEndX));
        }

        drawWaveformAxis (g, waveArea);
        drawTimeGrid (g, time, waveArea);
        drawWaveform (g, *section.signal, timelineSamples, waveArea, section.colour);

        // One analysis column per pixel column over the shared timeline, so drawSpectrogram can
        // use its x as the column number. The panel's edges are whole numbers; with fractional
        // ones the width here and the rounded width there could differ.
        const Spectrogram spectrogram (*section.signal, data.sampleRate, (int) spectrumArea.getWidth(), timelineSamples);
        const FrequencyAxis frequency { spectrumArea, nyquist };
        drawSpectrogram (image, spectrogram, frequency, (juce::int64) section.signal->size(), timelineSamples);
        // The axis and the grid have to follow drawSpectrogram, which overwrites every pixel of
        // the panel.
        drawFrequencyAxis (g, frequency);
        drawTimeGrid (g, time, spectrumArea);

        g.setColour (palette::frame);
        g.drawRect (waveArea, 1.0f);
        g.drawRect (spectrumArea, 1.0f);

        g.saveState();
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, time.left - 68.0f, waveArea.getCentreY()));
        g.setColour (palette::text);
        g.setFont (uiFont (13.0f));
        g.drawText ("amplitude", juce::Rectangle<float> (time.left - 68.0f - 60.0f, waveArea.getCentreY() - 9.0f, 120.0f, 18.0f),
                    juce::Justification::centred, false);
        g.restoreState();

        // The marker belongs to the output alone, and only when a tail follows the input.
        if (s == 1 && inputSamples < timelineSamples)
        {
            drawInputEndMarker (g, inputEndX, waveArea, true);
            drawInputEndMarker (g, inputEndX, spectrumArea, false);
        }

        // The bar starts 26 pixels below the panel's top, which leaves room for its "dBFS"
        // heading.
        drawColourBar (g, juce::Rectangle<float> (time.left + time.width + 22.0f, spectrumArea.getY() + 26.0f, 14.0f,
                                                  spectrumArea.getHeight() - 26.0f));
    }

    // Placed at the bottom edge of the second spectrogram, y = 934, so one row of labels serves
    // all panels.
    drawTimeLabels (g, time, sectionTop[1] + 26.0f + waveHeight + gap + spectrumHeight);
    return image;
}

// Draws the whole picture before touching the disk and writes it to the temporary file; each
// failure returns before commit is reached.
MaybeProblem writePlot (const PlotData& data, const juce::File& pngFile)
{
    const auto image = drawPlot (data);
    TemporarySibling temporary (pngFile);

    {
        // The inner scope closes the stream before commit handles the file.
        juce::FileOutputStream stream (temporary.getTemporaryFile());

        if (stream.failedToOpen())
            return failureProblem ("cannot write the plot " + pngFile.getFullPathName() + ": "
                                   + stream.getStatus().getErrorMessage());

        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, stream))
            return failureProblem ("cannot write the plot " + pngFile.getFullPathName());

        // The stream buffers its data, so a write error such as a full disk may show only after
        // this flush, even though the encoder reported success.
        stream.flush();

        if (stream.getStatus().failed())
            return failureProblem ("cannot write the plot " + pngFile.getFullPathName() + ": "
                                   + stream.getStatus().getErrorMessage());
    }

    return temporary.commit();
}
} // namespace fernwell::render
