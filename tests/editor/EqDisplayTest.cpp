/*
 * Holds the EQ display to references worked out apart from it: an analogue filter formula for each
 * band's response, and pixel geometry for the nodes and the curve. The fixture owns a real
 * processor and a display bound to it, and the parameters are the state both share. A test writes
 * plain values into the parameters, sends synthetic mouse events straight to the display, then
 * reads the parameters or the node positions back. Gesture counters are attached before the mouse
 * event so that they see the begin, the changes and the end. Where the drawn curve is examined, a
 * paint comes first.
 */
#include "EditorTestSupport.h"
#include "editor/displays/EqDisplay.h"
#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"

#include <cmath>
#include <complex>

using namespace kaldra;
using kaldra::test::setPlain;
using kaldra::testing::GestureCounter;
using kaldra::testing::mouseEvent;

namespace
{
/** Magnitude in dB of the cookbook's analogue prototype at the bilinear-warped frequency:
    the designed section must match it exactly, cuts counted twice. */
double prototypeDb (int type, double f, double f0, double q, double gainDb, double rate)
{
    // Expects f and f0 below half the rate, where the tangent is still positive and finite.
    const double pi = juce::MathConstants<double>::pi;
    // Dividing the two tangents puts the corner at omega = 1. At f = f0, s is i and s2 is -1, so
    // the bell's s2 + 1 terms vanish and leave (A/q) / (1/(A*q)) = A squared, the full gain
    // whatever q is.
    const double omega = std::tan (pi * f / rate) / std::tan (pi * f0 / rate);
    const std::complex<double> s (0.0, omega), s2 = s * s;
    // A carries half the gain in dB, because numerator and denominator each contribute one factor.
    // For 6 dB, A is about 1.41 and A squared is about 2.
    const double A = std::pow (10.0, gainDb / 40.0), rootA = std::sqrt (A);
    std::complex<double> h;
    switch (type)
    {
        case bell: h = (s2 + s * (A / q) + 1.0) / (s2 + s / (A * q) + 1.0); break;
        // Far below the corner s tends to 0 and this becomes A squared, the full gain. Far above
        // it, the s2 terms give A / A = 1, which is 0 dB. The high shelf swaps the two ends.
        case lowShelf: h = A * (s2 + s * (rootA / q) + A) / (A * s2 + s * (rootA / q) + 1.0); break;
        case highShelf: h = A * (A * s2 + s * (rootA / q) + 1.0) / (s2 + s * (rootA / q) + A); break;
        case lowCut: h = s2 / (s2 + s / q + 1.0); break;
        case highCut: h = 1.0 / (s2 + s / q + 1.0); break;
        // The notch lands here. Its numerator is zero at omega = 1, so the level there rests on
        // the floor in the logarithm below.
        default: h = (s2 + 1.0) / (s2 + s / q + 1.0); break;
    }
    // The floor keeps log10 away from zero: a magnitude of 0 reads as -180 dB instead of minus
    // infinity.
    const double dB = 20.0 * std::log10 (std::max (std::abs (h), 1.0e-9));
    // Squaring the magnitude doubles its dB. At its corner with q 0.707, one low cut section gives
    // about -3 dB, so the result is about -6 dB.
    return type == lowCut || type == highCut ? 2.0 * dB : dB;
}

// Members are destroyed in reverse order, so the display goes before the processor it was built
// on.
struct EqFixture : ::testing::Test
{
    KaldraMasterProcessor processor;
    EqDisplay display { processor };

    void SetUp() override
    {
        display.setSize (860, 448);
        // Starts each test from known bands: all off, 0 dB, one octave apart from 30 Hz (band 7 is
        // at 3840 Hz). The spacing keeps idle nodes from competing with the ones a test places.
        for (int b = 0; b < EqDisplay::numBands; ++b)
            setBand (b, false, bell, 30.0f * std::pow (2.0f, (float) b), 0.0f, 1.0f);
    }

    // Takes values in real units (Hz, dB, Q) and sets the channel to 0 as well, so nothing from an
    // earlier call on this band survives.
    void setBand (int b, bool on, int type, float freq, float gain, float q)
    {
        setPlain (processor, eqBandParamID (b, "on"), on ? 1.0f : 0.0f);
        setPlain (processor, eqBandParamID (b, "type"), (float) type);
        setPlain (processor, eqBandParamID (b, "chan"), 0.0f);
        setPlain (processor, eqBandParamID (b, "freq"), freq);
        setPlain (processor, eqBandParamID (b, "gain"), gain);
        setPlain (processor, eqBandParamID (b, "q"), q);
    }

    float plain (const juce::String& id) { return parameterRealValue (processor.parameters.getParameter (id)); }
    // Reads the band anew on each call, so the position follows the latest parameter values. Keep
    // a copy when a test needs the position from before a drag.
    juce::Point<float> node (int b) { return display.nodePosition (display.readBand (b)); }
    void paint() { juce::ignoreUnused (kaldra::testing::snapshot (display)); }

    void press (juce::Point<float> at) { display.mouseDown (mouseEvent (display, at, at, juce::ModifierKeys::leftButtonModifier)); }
    // The event carries both the present position and the point where the button went down, so a
    // caller passes the same start it gave to press().
    void dragTo (juce::Point<float> from, juce::Point<float> to)
    {
        display.mouseDrag (mouseEvent (display, to, from, juce::ModifierKeys::leftButtonModifier, 1, true));
    }
    void release (juce::Point<float> at) { display.mouseUp (mouseEvent (display, at, at, {})); }
};

/** The y of the curve's vertex nearest x. */
float curveYNear (const juce::Path& path, float x)
{
    // An empty path returns NaN, and EXPECT_NEAR fails on NaN, so a curve that was never built
    // cannot pass. With equal distances the strict comparison keeps the first vertex.
    float bestY = std::numeric_limits<float>::quiet_NaN(), bestDx = 1.0e9f;
    juce::Path::Iterator it (path);
    while (it.next())
        if (std::abs (it.x1 - x) < bestDx)
        {
            bestDx = std::abs (it.x1 - x);
            bestY = it.y1;
        }
    return bestY;
}
} // namespace

TEST (EqBandView, ResponseMatchesTheCookbookPrototypeForEveryType)
{
    const struct
    {
        int type;
        float freq, q, gain;
    } bands[] = {
        { bell, 1000.0f, 1.0f, 6.0f },
        { bell, 120.0f, 4.0f, -9.5f },
        { lowShelf, 200.0f, 0.707f, 4.0f },
        { highShelf, 8000.0f, 0.8f, -3.0f },
        { lowCut, 80.0f, 0.707f, 0.0f },
        { highCut, 12000.0f, 1.5f, 0.0f },
        { notch, 3000.0f, 6.0f, 0.0f },
    };
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& b : bands)
        {
            EqBandView view;
            view.on = true;
            view.type = b.type;
            view.freq = b.freq;
            view.q = b.q;
            view.gain = b.gain;
            // The points include the exact centre of the 1000 Hz bell, 81 Hz beside the 80 Hz cut
            // and 2950 Hz beside the 3000 Hz notch. The highest, 15000 Hz, is still below half of
            // 44100.
            for (const double f : { 25.0, 81.0, 440.0, 1000.0, 2950.0, 7000.0, 15000.0 })
            {
                const double expected = prototypeDb (b.type, f, b.freq, b.q, b.gain, rate);
                // Deep notches and cut skirts differ in far decimals only; what a display shows matches.
                EXPECT_NEAR (view.responseDb (f, rate), expected, std::max (1.0e-6, std::abs (expected) * 1.0e-6))
                    << "type " << b.type << " at " << f << " Hz, " << rate;
            }
            // A band that is off must give exactly 0, not merely something small, at the frequency
            // where it acts most.
            view.on = false;
            EXPECT_EQ (view.responseDb (b.freq, rate), 0.0);
        }
}

TEST_F (EqFixture, BellLiftsTheSumCurveAndADoubleClickRemovesItInOneGesture)
{
    setPlain (processor, "eq_on", 1.0f);
    setBand (0, true, bell, 1000.0f, 6.0f, 1.0f);
    paint();
    const float x = display.xForFrequency (1000.0f);
    // A pixel of slack is allowed because the nearest vertex may sit slightly beside the peak. The
    // flat curve at the end of the test has the same height everywhere and gets a far tighter
    // limit.
    EXPECT_NEAR (curveYNear (display.sumCurve(), x), display.yForDb (6.0f), 1.0f);

    auto* on = processor.parameters.getParameter (eqBandParamID (0, "on"));
    GestureCounter counter (on);
    const auto at = node (0);
    display.mouseDoubleClick (mouseEvent (display, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_FALSE (display.readBand (0).on);
    paint();
    EXPECT_NEAR (curveYNear (display.sumCurve(), x), display.yForDb (0.0f), 1.0e-3f);
}

TEST_F (EqFixture, NodeAtPrefersTheNearerNodeTiesToTheLowerBandAndNeedsUnder14Px)
{
    // Bands 2 and 5 are cuts on the 0 dB line, about 20 px apart; the others far away.
    setBand (2, true, lowCut, 1000.0f, 0.0f, 0.7f);
    setBand (5, true, notch, 1080.0f, 0.0f, 0.7f);
    const auto a = node (2), b = node (5);
    const float d = b.x - a.x;
    // The points below are the tip of a triangle with sides 10, 12 and d, which exists only for d
    // between 2 and 22. Outside that range the square root would be NaN.
    ASSERT_GT (d, 4.0f);
    ASSERT_LT (d, 22.0f);

    // A point 10 px from band 2 and 12 px from band 5, and the mirror image.
    const float along = (d * d + 100.0f - 144.0f) / (2.0f * d), up = std::sqrt (100.0f - along * along);
    // With d = 10, along is (100 + 100 - 144) / 20 = 2.8 and up is about 9.6: 10 px from band 2
    // and 12 px from band 5. Both are under 14 px, so distance alone decides.
    EXPECT_EQ (display.nodeAt ({ a.x + along, a.y - up }), 2);
    EXPECT_EQ (display.nodeAt ({ b.x - along, b.y - up }), 5);
    // Equal distances: the lower band.
    EXPECT_EQ (display.nodeAt ({ (a.x + b.x) * 0.5f, a.y + 6.0f }), 2);

    // Exactly 14 px away is outside; just inside is found.
    const auto lone = node (7);
    // Band 7 is still switched off from SetUp, so this also expects nodeAt() to find disabled
    // bands.
    EXPECT_EQ (display.nodeAt ({ lone.x, lone.y + 14.0f }), -1);
    EXPECT_EQ (display.nodeAt ({ lone.x, lone.y + 13.9f }), 7);
}

TEST_F (EqFixture, DragsWheelAndEmptyPlotsOpenTheRightGestures)
{
    auto* freq = processor.parameters.getParameter (eqBandParamID (3, "freq"));
    auto* gain = processor.parameters.getParameter (eqBandParamID (3, "gain"));
    auto* q = processor.parameters.getParameter (eqBandParamID (3, "q"));

    { // A low cut moves its frequency only.
        setBand (3, true, lowCut, 500.0f, 0.0f, 0.7f);
        GestureCounter f (freq), g (gain);
        const auto at = node (3);
        press (at);
        // The 80 px upward would raise the gain of a bell; on a cut it must leave the gain
        // parameter untouched.
        dragTo (at, at + juce::Point<float> (40.0f, -80.0f));
        // The release reports the starting point, yet the frequency is expected to stay above 500
        // Hz: letting go must not move the node back.
        release (at);
        EXPECT_EQ (f.begins, 1);
        EXPECT_EQ (f.ends, 1);
        EXPECT_GT (f.changes, 0);
        EXPECT_GT (plain (eqBandParamID (3, "freq")), 500.0f);
        EXPECT_EQ (g.begins + g.ends + g.changes, 0);
        EXPECT_FLOAT_EQ (plain (eqBandParamID (3, "gain")), 0.0f);
    }

    // A bell dragged past the edges pins at the axis ends and the top at +18 dB.
    const struct
    {
        // A freq of 0 in this table means the frequency is not checked: that row only pulls the
        // node far below the plot.
        juce::Point<float> to;
        float freq, gain;
    } pins[] = {
        { { -300.0f, -500.0f }, 20.0f, 18.0f },
        { { 5000.0f, 224.0f }, 20000.0f, 0.0f },
        { { 430.0f, 2000.0f }, 0.0f, -18.0f },
    };
    for (const auto& c : pins)
    {
        // The previous row left the band pinned at an edge, so each row starts again from the same
        // place.
        setBand (3, true, bell, 500.0f, 3.0f, 1.0f);
        GestureCounter f (freq), g (gain);
        const auto at = node (3);
        press (at);
        dragTo (at, c.to);
        release (c.to);
        if (c.freq > 0.0f)
        {
            EXPECT_NEAR (plain (eqBandParamID (3, "freq")), c.freq, c.freq * 1.0e-5f) << c.to.toString();
        }
        EXPECT_NEAR (plain (eqBandParamID (3, "gain")), c.gain, 1.0e-4f) << c.to.toString();
        EXPECT_EQ (f.begins, 1);
        EXPECT_EQ (f.ends, 1);
        EXPECT_EQ (g.begins, 1);
        EXPECT_EQ (g.ends, 1);
    }

    { // One gesture per wheel step; Q stays in 0.1..18 however far it turns.
        setBand (3, true, bell, 500.0f, 3.0f, 1.0f);
        display.setSelectedBand (3);
        GestureCounter counter (q);
        juce::MouseWheelDetails wheel {};
        const juce::Point<float> empty (30.0f, 30.0f);
        // Makes sure the wheel turns over empty space, so that the selected band is what receives
        // it.
        ASSERT_EQ (display.nodeAt (empty), -1);
        float previous = plain (eqBandParamID (3, "q"));
        for (int step = 0; step < 60; ++step)
        {
            wheel.deltaY = step < 30 ? 1.0f : -1.0f;
            display.mouseWheelMove (mouseEvent (display, empty, empty, {}), wheel);
            const float now = plain (eqBandParamID (3, "q"));
            EXPECT_GE (now, 0.1f - 1.0e-5f);
            EXPECT_LE (now, 18.0f + 1.0e-4f);
            if (step == 0)
            {
                // A full step multiplies Q by 1.15 to the 8th, about 3.06. From 1 it goes to 3.06,
                // 9.36 and then stops at 18; on the way down it reaches 0.1 at the fifth step.
                EXPECT_NEAR (now, previous * std::pow (1.15f, 8.0f), 0.01f);
            }
            previous = now;
        }
        // Steps taken while Q already rests at a limit still open and close a gesture.
        EXPECT_EQ (counter.begins, 60);
        EXPECT_EQ (counter.ends, 60);
        EXPECT_NEAR (previous, 0.1f, 1.0e-4f);
    }

    { // A plot of zero width sends nothing.
        // Stays last in this test, because it shrinks the display that the earlier blocks measure
        // against.
        display.setSize (16, 448);
        GestureCounter f (freq), g (gain);
        const auto at = node (3);
        press (at);
        dragTo (at, at + juce::Point<float> (50.0f, -50.0f));
        release (at);
        EXPECT_EQ (f.begins + f.changes + g.begins + g.changes, 0);
    }
}

TEST_F (EqFixture, SelectingABandTellsThePageOnce)
{
    int told = 0, last = -1;
    display.onBandSelected = [&] (int b) { ++told; last = b; };
    // Choosing the band that is already selected must not call back.
    display.setSelectedBand (display.selectedBand);
    EXPECT_EQ (told, 0);
    press (node (6));
    release (node (6));
    EXPECT_EQ (told, 1);
    EXPECT_EQ (last, 6);
    EXPECT_EQ (display.selectedBand, 6);
}

TEST_F (EqFixture, NodesAtTheAxisEndsCanBeGrabbedFromEverySide)
{
    // Band 8's own default sits on the right edge at 0 dB; the others are the corners a drag can pin.
    const struct
    {
        float freq, gain;
    } edges[] = { { 20000.0f, 0.0f }, { 20000.0f, 18.0f }, { 20.0f, -18.0f }, { 20.0f, 18.0f }, { 20000.0f, -18.0f } };
    const auto bounds = display.getLocalBounds().toFloat();
    // 13 px lies just inside the 14 px reach, so the component needs at least that much margin
    // around the ends of both axes.
    const juce::Point<float> sides[] = { { 13.0f, 0.0f }, { -13.0f, 0.0f }, { 0.0f, 13.0f }, { 0.0f, -13.0f } };
    for (const auto& e : edges)
    {
        // The idle bands sit at 0 dB from 30 Hz up, well away from the 20 Hz corners at plus and
        // minus 18 dB, so none of them is nearer than band 7.
        setBand (7, true, bell, e.freq, e.gain, 1.0f);
        const auto centre = node (7);
        for (const auto side : sides)
        {
            const auto at = centre + side;
            // A point outside the component never reaches it: the mouse cannot grab there.
            EXPECT_TRUE (bounds.contains (at)) << e.freq << " Hz, " << e.gain << " dB, from " << side.toString();
            EXPECT_EQ (display.nodeAt (at), 7) << e.freq << " Hz, " << e.gain << " dB, from " << side.toString();
        }
    }
}
