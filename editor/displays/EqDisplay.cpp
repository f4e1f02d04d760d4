/*
 * Draws the equaliser graph, with input and output spectra, the response curves and a draggable
 * node per band, and turns mouse actions into parameter changes. The constructor looks the
 * parameters up once; readBand then turns their raw values into an EqBandView whenever a position
 * or response is needed. During a paint, paintCurves stores the views and filter designs that
 * paintNodes reads afterwards, so their order matters. Hit testing reads the bands afresh and does
 * not depend on the last paint.
 */
#include "editor/displays/EqDisplay.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>
#include <complex>

namespace kaldra
{
namespace
{
    // Relaxed loading is enough because each value is used by itself and orders no other memory.
    // The fallback covers a parameter ID that was not found.
    float rawValue (const std::atomic<float>* value, float fallback) noexcept
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
    }

    // Tests the double before narrowing it; a double argument picks this overload over the float
    // one in DisplayKit.
    float finiteOr (double value, float fallback) noexcept
    {
        return std::isfinite (value) ? (float) value : fallback;
    }

    const juce::String levelLabels[] = { "+12", "+6", "0", "-6", "-12" };
    const float levelLines[] = { 12.0f, 6.0f, 0.0f, -6.0f, -12.0f };
    const juce::String bandNumbers[] = { "1", "2", "3", "4", "5", "6", "7", "8" };
    const juce::String midLetter { "M" }, sideLetter { "S" };
    const juce::String hint { "Drag nodes  |  wheel = Q  |  double-click = on/off" };
} // namespace

//==============================================================================
BiquadCoefficients EqBandView::design (double sampleRate) const noexcept
{
    return designBiquad (type, sampleRate, freq, q, gain);
}

double EqBandView::magnitudeDb (const BiquadCoefficients& c, double frequency, double sampleRate) const noexcept
{
    // Evaluates the filter's transfer function on the unit circle: w is the angle per sample, and
    // z1 and z2 are delays of one and two samples. The leading 1.0 in the denominator means the
    // coefficients must be normalised to a0 = 1.
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    // The floor of 1e-9 caps the result at -180 dB, so a perfect null does not become minus
    // infinity.
    const double dB = 20.0 * std::log10 (std::max (std::abs (h), 1.0e-9));
    // Doubling the decibels equals running the same section twice in series, so a cut that reads
    // -3 dB from one section counts as -6 dB.
    return type == lowCut || type == highCut ? 2.0 * dB : dB;
}

double EqBandView::responseDb (double frequency, double sampleRate) const noexcept
{
    if (! on)
        return 0.0;
    return magnitudeDb (design (sampleRate), frequency, sampleRate);
}

//==============================================================================
EqDisplay::EqDisplay (KaldraMasterProcessor& p) : processor (&p)
{
    auto& tree = p.parameters;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        // The raw atomics serve the frequent reads. The parameter objects further down are kept
        // for writing, since host notification and gestures go through them.
        band.on = tree.getRawParameterValue (eqBandParamID (b, "on"));
        band.type = tree.getRawParameterValue (eqBandParamID (b, "type"));
        band.chan = tree.getRawParameterValue (eqBandParamID (b, "chan"));
        band.freq = tree.getRawParameterValue (eqBandParamID (b, "freq"));
        band.gain = tree.getRawParameterValue (eqBandParamID (b, "gain"));
        band.q = tree.getRawParameterValue (eqBandParamID (b, "q"));
        band.onParameter = tree.getParameter (eqBandParamID (b, "on"));
        band.freqParameter = tree.getParameter (eqBandParamID (b, "freq"));
        band.gainParameter = tree.getParameter (eqBandParamID (b, "gain"));
        band.qParameter = tree.getParameter (eqBandParamID (b, "q"));
    }
    moduleOn = tree.getRawParameterValue (ParamID::eqOn);
}

EqDisplay::~EqDisplay()
{
    onBandSelected = nullptr;
}

void EqDisplay::setSelectedBand (int band)
{
    // Returning on an unchanged band, and storing the new one before the callback runs, lets the
    // callback select the same band again without recursing.
    if (band == selectedBand)
        return;
    selectedBand = band;
    if (onBandSelected)
        onBandSelected (band);
    repaint();
}

EqBandView EqDisplay::readBand (int band) const noexcept
{
    EqBandView view;
    // An index outside the bands yields a default view, so callers need no range check of their
    // own.
    if (band < 0 || band >= numBands)
        return view;
    const auto& p = bands[(size_t) band];
    // Switches and choices arrive as floats: above 0.5 counts as on, and choices are cut to an
    // integer and clamped to their valid indices.
    view.on = rawValue (p.on, 0.0f) > 0.5f;
    view.type = juce::jlimit (0, 5, (int) rawValue (p.type, 0.0f));
    view.chan = juce::jlimit (0, 2, (int) rawValue (p.chan, 0.0f));
    view.freq = rawValue (p.freq, 1000.0f);
    view.gain = rawValue (p.gain, 0.0f);
    view.q = rawValue (p.q, 1.0f);
    return view;
}

juce::Rectangle<float> EqDisplay::plotArea() const noexcept
{
    // Inset by the grab radius, so a node pinned at an axis end or at +-18 dB lies wholly inside the
    // component and can be grabbed from every side.
    const float inset = nodeRadius;
    return { inset, inset, juce::jmax ((float) getWidth() - 2.0f * inset, 0.0f), juce::jmax ((float) getHeight() - 2.0f * inset, 0.0f) };
}

float EqDisplay::xForFrequency (float f) const noexcept
{
    return frequencyToX (f, plotArea());
}

float EqDisplay::yForDb (float dB) const noexcept
{
    const auto plot = plotArea();
    // Linear in dB with 0 dB at mid-height. With rangeDb at 18 and a 360 px plot, +6 dB lies 360 *
    // 24 / 36 = 240 px above the bottom. Values are not clamped here.
    return plot.getBottom() - plot.getHeight() * (dB + rangeDb) / (2.0f * rangeDb);
}

juce::Point<float> EqDisplay::nodePosition (const EqBandView& band) const noexcept
{
    const auto plot = plotArea();
    // A band without gain has no height of its own and sits on the 0 dB line.
    return { xForFrequency (band.freq), band.hasGain() ? yForDb (band.gain) : plot.getCentreY() };
}

int EqDisplay::nodeAt (juce::Point<float> point) const noexcept
{
    int best = -1;
    // Starting from the grab radius means only nodes nearer than that can win. The strict
    // comparison leaves the lower band number the winner when two nodes lie at the same distance.
    // Bands that are off are searched too, which lets a double-click switch them on again.
    float bestDistance = nodeRadius;
    for (int b = 0; b < numBands; ++b)
    {
        const float d = point.getDistanceFrom (nodePosition (readBand (b)));
        if (d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    return best;
}

//==============================================================================
void EqDisplay::mouseDown (const juce::MouseEvent& e)
{
    // Without a plot there is nothing to drag along.
    const int b = plotArea().getWidth() > 0.0f ? nodeAt (e.position) : -1;
    if (b < 0)
        return;
    setSelectedBand (b);
    // The frequency gesture also marks the drag as running: mouseDrag does nothing without it, not
    // even for gain.
    dragFrequency.begin (bands[(size_t) b].freqParameter);
    // A cut has no gain to drag; a gain drag still held from another band ends here.
    if (readBand (b).hasGain())
        dragGain.begin (bands[(size_t) b].gainParameter);
    else
        dragGain.end();
}

void EqDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    if (! dragFrequency.isActive() || ! (plot.getWidth() > 0.0f))
        return;
    // Limiting x to the plot pins the node at an axis end when the pointer leaves the component.
    // The second limit, in Hz, absorbs rounding in the power function.
    const float x = juce::jlimit (plot.getX(), plot.getRight(), e.position.x);
    if (const auto f = xToFrequency (x, plot))
        dragFrequency.set (juce::jlimit (20.0f, 20000.0f, *f));

    if (dragGain.isActive() && plot.getHeight() > 0.0f)
    {
        // The inverse of yForDb: 240 px above the bottom of a 360 px plot gives -240 * 36 / -360 -
        // 18 = +6 dB. It divides by the plot height, so the height check above must stay.
        const float gain = (e.position.y - plot.getBottom()) * 2.0f * rangeDb / (plot.getY() - plot.getBottom()) - rangeDb;
        if (std::isfinite (gain))
            dragGain.set (juce::jlimit (-rangeDb, rangeDb, gain));
    }
    repaint();
}

void EqDisplay::mouseUp (const juce::MouseEvent&)
{
    dragFrequency.end();
    dragGain.end();
}

void EqDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int b = nodeAt (e.position);
    if (b < 0)
        return;
    auto* on = bands[(size_t) b].onParameter;
    if (on == nullptr)
        return;
    // The toggle is a complete gesture of its own, so the host sees one finished change. The value
    // is normalised, with 0 for off and 1 for on.
    on->beginChangeGesture();
    on->setValueNotifyingHost (on->getValue() > 0.5f ? 0.0f : 1.0f);
    on->endChangeGesture();
    repaint();
}

void EqDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int b = nodeAt (e.position);
    // Away from the nodes, the wheel acts on the selected band.
    if (b < 0)
        b = selectedBand;
    if (b < 0 || b >= numBands || ! std::isfinite (wheel.deltaY))
        return;
    auto* qParameter = bands[(size_t) b].qParameter;
    if (qParameter == nullptr)
        return;
    const float q = parameterRealValue (qParameter);
    // Scales Q by a ratio, so a step feels alike at low and high Q. A deltaY of 0.125 multiplies
    // by 1.15, taking Q from 2 to 2.3, and the opposite step takes it back unless a limit or the
    // parameter's snapping steps in.
    const float next = juce::jlimit (0.1f, 18.0f, q * std::pow (1.15f, wheel.deltaY * 8.0f));
    qParameter->beginChangeGesture();
    // A NaN passes through jlimit unchanged, so the old Q is written in its place.
    setRealValueNotifyingHost (qParameter, std::isfinite (next) ? next : q);
    qParameter->endChangeGesture();
    repaint();
}

//==============================================================================
void EqDisplay::paint (juce::Graphics& g)
{
    const auto plot = plotArea();
    theme::drawCard (g, getLocalBounds().toFloat(), 6.0f);
    drawFrequencyGrid (g, plot, fonts.get (10.5f, false));
    paintLevelGrid (g, plot);

    inputAnalyser.createPath (inputPath, plot, -90.0f, 0.0f, true);
    g.setColour (theme::textDim.withAlpha ((juce::uint8) 46));
    g.fillPath (inputPath);
    outputAnalyser.createPath (outputPath, plot, -90.0f, 0.0f, false);
    g.setColour (theme::moduleColours[0].withAlpha ((juce::uint8) 140));
    g.strokePath (outputPath, spectrumStroke (1.2f));

    // Must run before paintNodes, which draws from the views filled here.
    paintCurves (g, plot);
    paintNodes (g);

    g.setColour (theme::textDim);
    g.setFont (fonts.get (11.0f, false));
    g.drawText (hint,
                juce::Rectangle<float> (plot.getX() + 6.0f, plot.getY() + 6.0f, juce::jmax (plot.getWidth() - 12.0f, 0.0f),
                                        juce::jmin (juce::jmax (plot.getHeight() - 12.0f, 0.0f), 14.0f)),
                juce::Justification::centredLeft, true);
}

void EqDisplay::paintLevelGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setFont (fonts.get (10.5f, false));
    for (int i = 0; i < 5; ++i)
    {
        const float v = levelLines[i], y = yForDb (v);
        // The 0 dB line is drawn at full strength as the reference for boost and cut.
        g.setColour (theme::withAlpha (theme::line, v == 0.0f ? 1.0f : 0.45f));
        if (plot.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (plot.getX(), (float) juce::roundToInt (y), plot.getWidth(), 1.0f));
        g.setColour (theme::textDim);
        // Ends clear of a node sitting on the right edge (20 kHz), which would cover the text.
        g.drawText (levelLabels[i], juce::Rectangle<float> (plot.getRight() - 38.0f, y - 7.0f, 24.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }
}

void EqDisplay::paintCurves (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const double rate = processor->displaySampleRate();
    // Done before the width check below, so paintNodes gets current views even when no curve is
    // drawn. Designing each filter once per paint also spares repeating that work at every curve
    // point.
    for (int b = 0; b < numBands; ++b)
    {
        views[(size_t) b] = readBand (b);
        designs[(size_t) b] = views[(size_t) b].design (rate);
    }

    bandPath.clear();
    sumPath.clear();
    // Without width the first point would be 20 x 1000^(0/0): nothing to draw.
    if (! (plot.getWidth() > 0.0f))
        return;

    const float x0 = plot.getX(), w = plot.getWidth();
    // The same axis as xToFrequency, in double precision: 400 px into a 600 px plot is 20 *
    // 1000^(2/3) = 2000 Hz.
    const auto frequencyAt = [x0, w] (float x) { return 20.0 * std::pow (1000.0, (double) (x - x0) / w); };
    // The limit lies beyond the visible range, so a steep cut runs out of the plot and does not
    // flatten along its edge, while coordinates stay bounded. With rangeDb at 18, 27 dB is a
    // quarter of the plot height above its top. A response that is not finite is drawn at 0 dB.
    const auto yFor = [this] (double dB) { return yForDb (juce::jlimit (-27.0f, 27.0f, finiteOr (dB, 0.0f))); };

    if (selectedBand >= 0 && selectedBand < numBands)
    {
        const auto& band = views[(size_t) selectedBand];
        // One point every 2 px including the left edge: a width of 601 gives 301 points, the last
        // at 600 px.
        const int points = (int) std::floor (w / 2.0f) + 1;
        bandPath.preallocateSpace (3 * points);
        for (int k = 0; k < points; ++k)
        {
            const float x = x0 + 2.0f * (float) k;
            // A selected band that is off still gets a line, flat at 0 dB.
            const double d = band.on ? band.magnitudeDb (designs[(size_t) selectedBand], frequencyAt (x), rate) : 0.0;
            if (k == 0)
                bandPath.startNewSubPath (x, yFor (d));
            else
                bandPath.lineTo (x, yFor (d));
        }
        g.setColour (theme::eqBandColours[(size_t) selectedBand].withAlpha ((juce::uint8) 128));
        g.strokePath (bandPath, juce::PathStrokeType (1.2f));
    }

    const int points = (int) std::floor (w / 1.5f) + 1;
    sumPath.preallocateSpace (3 * points);
    for (int k = 0; k < points; ++k)
    {
        const float x = x0 + 1.5f * (float) k;
        const double f = frequencyAt (x);
        double sum = 0.0;
        for (int b = 0; b < numBands; ++b)
            if (views[(size_t) b].on)
                sum += views[(size_t) b].magnitudeDb (designs[(size_t) b], f, rate);
        if (k == 0)
            sumPath.startNewSubPath (x, yFor (sum));
        else
            sumPath.lineTo (x, yFor (sum));
    }
    // With the module off the curve stays visible but dimmed. A missing switch parameter counts as
    // off.
    g.setColour (rawValue (moduleOn, 0.0f) > 0.5f ? theme::text : theme::textDim);
    g.strokePath (sumPath, juce::PathStrokeType (2.0f));
}

void EqDisplay::paintNodes (juce::Graphics& g)
{
    for (int b = 0; b < numBands; ++b)
    {
        // Taken from paintCurves, so nodes and curves show the same values within one paint. Later
        // bands are drawn over earlier ones where nodes overlap.
        const auto& band = views[(size_t) b];
        const auto centre = nodePosition (band);
        const bool selected = b == selectedBand;
        const float r = selected ? 9.0f : 7.5f;
        const auto colour = theme::eqBandColours[(size_t) b];
        const juce::Rectangle<float> node (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);

        g.setColour (band.on ? colour : colour.withAlpha ((juce::uint8) 76));
        g.fillEllipse (node);
        if (selected)
        {
            g.setColour (theme::text);
            g.drawEllipse (node.expanded (2.0f), 1.5f);
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 204));
        g.setFont (fonts.get (11.0f, true));
        g.drawText (bandNumbers[b], node, juce::Justification::centred, true);

        // The channel letter appears only for bands that are on and not stereo. Its 12 px box
        // starts 15 px above the node's edge, leaving 3 px between them; the selected node's ring
        // reaches 2 px into that space.
        if (band.on && band.chan != stereo)
        {
            g.setColour (colour);
            g.setFont (fonts.get (10.0f, true));
            g.drawText (band.chan == mid ? midLetter : sideLetter, juce::Rectangle<float> (centre.x - 10.0f, centre.y - r - 15.0f, 20.0f, 12.0f),
                        juce::Justification::centred, true);
        }
    }
}
} // namespace kaldra
