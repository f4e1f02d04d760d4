/*
 * Pins down the plug-in's parameters from the outside: their order, ranges, defaults and ids, the
 * text they print and accept, and how they treat values that are not finite. Expected data comes
 * from a fixture table or from case lists inside the tests. Plain values are normalised, set with
 * host notification and read back from the processor, so the checks cover the whole path rather
 * than the range maths alone. Tests that need a processor build their own, so no setting carries
 * over between them. The last test also needs JUCE's message loop and must run on the message
 * thread.
 */
#include "engine/KaldraMasterProcessor.h"
#include "engine/Parameters.h"
#include "engine/ParameterLayoutFixture.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>

using namespace kaldra;

namespace
{
// For float rows the fixture's list column names a text format, and this table turns the name into
// the formatter. The layout test then compares function with function, so a parameter with the
// wrong formatter fails even if its default happens to print the same. In choice rows the same
// column names a choice list.
const std::map<juce::String, ValueToText> textFormats = {
    { "decibel", decibelText },
    { "frequency", frequencyText },
    { "signedPercent", signedPercentText },
    { "percent", percentText },
    { "twoDecimal", twoDecimalText },
    { "ratio", ratioText },
    { "millisecond", millisecondText },
};

// Gives null for an unknown name, which the layout test asserts on before using the result.
const layoutfixture::ChoiceList* findList (const char* name)
{
    for (const auto& list : layoutfixture::choiceLists)
        if (juce::String (list.name) == name)
            return &list;
    return nullptr;
}

// JUCE maps a value to its share of the range raised to the skew, so the skew that puts the centre
// at 0.5 is log 0.5 over log of the centre's share. For 1 to 20 centred at 3 the share is 2/19 and
// the skew about 0.308. Kind 'g' takes the geometric mean as centre, which needs a positive start;
// kind 'l' is linear and ignores the centre.
double expectedSkew (const layoutfixture::Row& row)
{
    const double s = row.start, e = row.end;
    const double centre = row.skew == 'g' ? std::sqrt (s * e) : (double) row.centre;
    return row.skew == 'l' ? 1.0 : std::log (0.5) / std::log ((centre - s) / (e - s));
}

// A missing id is recorded as a failure but null is still returned, because gtest's ASSERT macros
// need a void function. Callers use the pointer straight away, so ids passed in have to exist.
juce::RangedAudioParameter* param (KaldraMasterProcessor& p, const juce::String& id)
{
    auto* found = p.parameters.getParameter (id);
    EXPECT_NE (found, nullptr) << id;
    return found;
}

// JUCE's convertTo0to1 first snaps to the nearest legal value, so what is stored may differ from
// plain: it lands on the step grid and within the range.
void setPlain (KaldraMasterProcessor& p, const juce::String& id, float plain)
{
    auto* prm = param (p, id);
    prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
}
} // namespace

//==============================================================================
TEST (ParameterLayout, MatchesTheTableRowByRow)
{
    KaldraMasterProcessor p;
    const auto& all = p.getParameters();
    constexpr int numRows = (int) std::size (layoutfixture::rows);
    // The fixed number catches a row lost from the fixture; the next assertion makes all[i] valid
    // for every i in the loop.
    ASSERT_EQ (numRows, 177);
    ASSERT_EQ (all.size(), numRows);

    for (int i = 0; i < numRows; ++i)
    {
        const auto& row = layoutfixture::rows[i];
        SCOPED_TRACE (row.id);
        // Positions count from one. Comparing by index means the order of the parameters is
        // checked along with their content.
        ASSERT_EQ (row.position, i + 1); // the fixture itself stays in order

        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (row.id));
        EXPECT_EQ (withId->getName (100), juce::String (row.name));
        EXPECT_EQ (withId->getVersionHint(), row.hint);
        EXPECT_TRUE (withId->getLabel().isEmpty());
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_EQ (withId->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Nothing has been set on this processor yet, so the current text is that of the default.
        EXPECT_EQ (withId->getCurrentValueAsText(), juce::String (row.defText));

        if (row.kind == 'f')
        {
            auto* f = dynamic_cast<FloatParameter*> (all[i]);
            ASSERT_NE (f, nullptr);
            const auto& range = f->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, row.start);
            EXPECT_FLOAT_EQ (range.end, row.end);
            EXPECT_FLOAT_EQ (range.interval, row.step);
            EXPECT_FALSE (range.symmetricSkew);
            // The skew is compared with a tolerance, as the expected one is worked out in double
            // and the range stores a float.
            EXPECT_NEAR (range.skew, expectedSkew (row), 1e-5);
            EXPECT_FLOAT_EQ (f->get(), row.def);
            // get() shows the starting value, this line the default a host would reset to; the two
            // are held separately. The tolerance grows with the range: 0.0019 for a span of 19.
            EXPECT_NEAR (f->convertFrom0to1 (withId->getDefaultValue()), row.def, 1e-4 * (row.end - row.start));
            // Asserted first because at() throws on a missing name.
            ASSERT_EQ (textFormats.count (row.list), 1u);
            EXPECT_EQ (f->getValueToText(), textFormats.at (row.list));
        }
        else if (row.kind == 'b')
        {
            auto* b = dynamic_cast<juce::AudioParameterBool*> (all[i]);
            ASSERT_NE (b, nullptr);
            EXPECT_EQ (b->get(), row.def != 0.0f);
            EXPECT_FLOAT_EQ (withId->getDefaultValue(), row.def);
        }
        else
        {
            // Whatever is neither 'f' nor 'b' must be 'c', so an unknown letter in the fixture
            // fails here instead of being treated as a choice.
            ASSERT_EQ (row.kind, 'c');
            auto* c = dynamic_cast<juce::AudioParameterChoice*> (all[i]);
            ASSERT_NE (c, nullptr);
            const auto* list = findList (row.list);
            ASSERT_NE (list, nullptr);
            // Equal sizes are asserted before the items are compared, as the loop indexes both
            // lists with one counter.
            ASSERT_EQ (c->choices.size(), (int) list->items.size());
            for (int k = 0; k < c->choices.size(); ++k)
                EXPECT_EQ (c->choices[k], juce::String (list->items[(size_t) k]));
            // For a choice row the default column holds an index, not a normalised value.
            EXPECT_EQ (c->getIndex(), (int) row.def);
        }
    }
}

TEST (ParameterLayout, CountsHintsAndUniqueIds)
{
    KaldraMasterProcessor p;
    int floats = 0, bools = 0, choices = 0, hint1 = 0, hint2 = 0;
    std::set<juce::String> ids;
    for (auto* prm : p.getParameters())
    {
        // Each comparison adds 0 or 1. The casts go to the framework's base classes, so the
        // project's guarded subclasses are counted as well.
        floats += dynamic_cast<juce::AudioParameterFloat*> (prm) != nullptr;
        bools += dynamic_cast<juce::AudioParameterBool*> (prm) != nullptr;
        choices += dynamic_cast<juce::AudioParameterChoice*> (prm) != nullptr;
        hint1 += prm->getVersionHint() == 1;
        hint2 += prm->getVersionHint() == 2;
        ids.insert (dynamic_cast<juce::AudioProcessorParameterWithID*> (prm)->paramID);
    }
    // The three kinds add up to 177 and so do the two hints, 107 and 70, so no parameter falls
    // outside them. A new parameter has to be entered in these totals and in the fixture.
    EXPECT_EQ (floats, 112);
    EXPECT_EQ (bools, 31);
    EXPECT_EQ (choices, 34);
    EXPECT_EQ (hint1, 107);
    EXPECT_EQ (hint2, 70);
    // The set drops duplicates, so a full count means that no two parameters share an id.
    EXPECT_EQ (ids.size(), 177u);
}

TEST (ParameterLayout, MidTravelValues)
{
    // Mid travel of the skewed ranges, as the product's tables print them.
    struct Case
    {
        const char* id;
        float mid;
        float tolerance;
    };
    const Case cases[] = {
        { "le_freq", 122.47f, 0.01f },
        { "dyn_xover1", 282.84f, 0.01f },
        { "exc_xover1", 282.84f, 0.01f },
        { "img_xover1", 282.84f, 0.01f },
        { "tr_xover1", 282.84f, 0.01f },
        { "dyn_xover2", 2828.43f, 0.02f },
        { "exc_xover2", 2828.43f, 0.02f },
        { "img_xover2", 2828.43f, 0.02f },
        { "tr_xover2", 2828.43f, 0.02f },
        { "img_mono_freq", 126.49f, 0.01f },
        { "eq4_freq", 632.46f, 0.01f },
        { "res_lo", 632.46f, 0.01f },
        { "res_hi", 632.46f, 0.01f },
        { "vc_hpf", 77.46f, 0.01f },
        { "eq1_q", 1.0f, 1e-4f },
        { "dyn2_ratio", 3.0f, 1e-5f },
        { "dyn3_attack", 15.0f, 1e-4f },
        { "dyn1_release", 200.0f, 1e-3f },
        { "max_release", 100.0f, 1e-3f },
        { "vc_ratio", 3.0f, 1e-5f },
        { "vc_attack", 10.0f, 1e-4f },
        { "vc_release", 300.0f, 1e-3f },
        { "input_gain", 0.0f, 1e-5f },
        { "max_ceiling", -3.0f, 1e-5f },
    };
    KaldraMasterProcessor p;
    // Normalised 0.5 must land on the centre the skew was built from. A range from 1 to 20 centred
    // at 3 reads 3.0 here, where a linear one would read 10.5. Tolerances are wider for larger
    // values because the conversion runs in float.
    for (const auto& c : cases)
        EXPECT_NEAR (param (p, c.id)->convertFrom0to1 (0.5f), c.mid, c.tolerance) << c.id;
}

TEST (ParameterLayout, StepsHoldValuesOnTheirGrid)
{
    KaldraMasterProcessor p;
    // 1.004 falls between two steps and is pulled back to 1.0, as 151.4 is to 151 below. Rounding
    // happens on the way in, so the stored value is already on the grid.
    setPlain (p, "eq1_gain", 1.004f);
    EXPECT_NEAR (p.getParameterValue ("eq1_gain"), 1.0f, 1e-5f);
    setPlain (p, "dyn1_release", 151.4f);
    EXPECT_NEAR (p.getParameterValue ("dyn1_release"), 151.0f, 1e-4f);
    // Frequency and Q are continuous.
    setPlain (p, "eq3_freq", 1234.5f);
    EXPECT_NEAR (p.getParameterValue ("eq3_freq"), 1234.5f, 0.01f);
    setPlain (p, "eq3_q", 2.345f);
    EXPECT_NEAR (p.getParameterValue ("eq3_q"), 2.345f, 1e-4f);
    // Values outside the range are held at its ends.
    setPlain (p, "input_gain", 40.0f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("input_gain"), 24.0f);
}

TEST (ParameterLayout, ChoiceIndexMeaning)
{
    KaldraMasterProcessor p;
    auto* bits = dynamic_cast<juce::AudioParameterChoice*> (param (p, "dither_bits"));
    ASSERT_NE (bits, nullptr);
    *bits = 2;
    EXPECT_EQ (bits->getCurrentChoiceName(), juce::String ("20 bit"));
    // getParameterValue answers with the index itself, not with its normalised position in the
    // list.
    EXPECT_FLOAT_EQ (p.getParameterValue ("dither_bits"), 2.0f);
}

//==============================================================================
TEST (ParameterIds, FixedConstantsNameTheirParameters)
{
    // Pointers to the constants are listed, so the strings tested are the ones the program uses.
    // The literals beside them are written out on purpose: ids are what saved states and
    // automation refer to, so a renamed constant value must fail.
    const std::pair<const juce::String*, const char*> ids[] = {
        { &ParamID::inputGain, "input_gain" },
        { &ParamID::outputGain, "output_gain" },
        { &ParamID::eqOn, "eq_on" },
        { &ParamID::dynOn, "dyn_on" },
        { &ParamID::excOn, "exc_on" },
        { &ParamID::imgOn, "img_on" },
        { &ParamID::maxOn, "max_on" },
        { &ParamID::leOn, "le_on" },
        { &ParamID::clipOn, "clip_on" },
        { &ParamID::leFreq, "le_freq" },
        { &ParamID::lePunch, "le_punch" },
        { &ParamID::leSustain, "le_sustain" },
        { &ParamID::leSub, "le_sub" },
        { &ParamID::leHarm, "le_harm" },
        { &ParamID::clipDrive, "clip_drive" },
        { &ParamID::clipCeiling, "clip_ceiling" },
        { &ParamID::clipSoft, "clip_soft" },
        { &ParamID::dynXover1, "dyn_xover1" },
        { &ParamID::dynXover2, "dyn_xover2" },
        { &ParamID::dynKnee, "dyn_knee" },
        { &ParamID::dynMix, "dyn_mix" },
        { &ParamID::excXover1, "exc_xover1" },
        { &ParamID::excXover2, "exc_xover2" },
        { &ParamID::excMix, "exc_mix" },
        { &ParamID::imgXover1, "img_xover1" },
        { &ParamID::imgXover2, "img_xover2" },
        { &ParamID::imgMonoOn, "img_mono_on" },
        { &ParamID::imgMonoFreq, "img_mono_freq" },
        { &ParamID::maxThreshold, "max_threshold" },
        { &ParamID::maxCeiling, "max_ceiling" },
        { &ParamID::maxRelease, "max_release" },
        { &ParamID::maxMode, "max_mode" },
        { &ParamID::maxTruepeak, "max_truepeak" },
        { &ParamID::ditherOn, "dither_on" },
        { &ParamID::ditherBits, "dither_bits" },
        { &ParamID::ditherShape, "dither_shape" },
        { &ParamID::leChan, "le_chan" },
        { &ParamID::dynChan, "dyn_chan" },
        { &ParamID::excChan, "exc_chan" },
        { &ParamID::clipChan, "clip_chan" },
        { &ParamID::maxLink, "max_link" },
        { &ParamID::maxQuality, "max_quality" },
        { &ParamID::matchOn, "match_on" },
        { &ParamID::matchAmount, "match_amount" },
        { &ParamID::matchSmooth, "match_smooth" },
        { &ParamID::matchChan, "match_chan" },
        { &ParamID::resOn, "res_on" },
        { &ParamID::resAmount, "res_amount" },
        { &ParamID::resSens, "res_sens" },
        { &ParamID::resFocus, "res_focus" },
        { &ParamID::resSpeed, "res_speed" },
        { &ParamID::resLo, "res_lo" },
        { &ParamID::resHi, "res_hi" },
        { &ParamID::resChan, "res_chan" },
        { &ParamID::trOn, "tr_on" },
        { &ParamID::trXover1, "tr_xover1" },
        { &ParamID::trXover2, "tr_xover2" },
        { &ParamID::trChan, "tr_chan" },
        { &ParamID::tapeOn, "tape_on" },
        { &ParamID::tapeDrive, "tape_drive" },
        { &ParamID::tapeSpeed, "tape_speed" },
        { &ParamID::tapeBump, "tape_bump" },
        { &ParamID::tapeHigh, "tape_high" },
        { &ParamID::tapeMix, "tape_mix" },
        { &ParamID::tapeChan, "tape_chan" },
        { &ParamID::vcOn, "vc_on" },
        { &ParamID::vcMode, "vc_mode" },
        { &ParamID::vcThresh, "vc_thresh" },
        { &ParamID::vcRatio, "vc_ratio" },
        { &ParamID::vcAttack, "vc_attack" },
        { &ParamID::vcRelease, "vc_release" },
        { &ParamID::vcMakeup, "vc_makeup" },
        { &ParamID::vcMix, "vc_mix" },
        { &ParamID::vcHpf, "vc_hpf" },
        { &ParamID::vcChan, "vc_chan" },
    };
    // The array takes its size from its entries, so a new constant needs a new entry and a new
    // count here.
    ASSERT_EQ (std::size (ids), 75u);

    KaldraMasterProcessor p;
    std::set<juce::String> fixed;
    for (const auto& [constant, text] : ids)
    {
        EXPECT_EQ (*constant, juce::String (text));
        EXPECT_NE (p.parameters.getParameter (*constant), nullptr) << text;
        fixed.insert (*constant);
    }
    // Fewer than 75 entries would mean that two constants carry the same id.
    EXPECT_EQ (fixed.size(), 75u);

    // The other 102 come from the builders.
    std::set<juce::String> built;
    // Eight EQ bands with nine settings give 72 ids. The loop below adds ten for each of three
    // bands: five for dynamics, two for the exciter, one width and two for the transient bands, so
    // 30 more and 102 in all.
    for (int b = 0; b < 8; ++b)
        for (auto* s : { "on", "type", "chan", "freq", "gain", "q", "dyn", "thresh", "range" })
            built.insert (eqBandParamID (b, s));
    for (int b = 0; b < 3; ++b)
    {
        for (auto* s : { "thresh", "ratio", "attack", "release", "gain" })
            built.insert (dynBandParamID (b, s));
        for (auto* s : { "amount", "mode" })
            built.insert (excBandParamID (b, s));
        built.insert (imgBandWidthParamID (b));
        for (auto* s : { "attack", "sustain" })
            built.insert (trBandParamID (b, s));
    }
    EXPECT_EQ (built.size(), 102u);
    for (const auto& id : built)
    {
        EXPECT_NE (p.parameters.getParameter (id), nullptr) << id;
        // With no overlap, 75 fixed and 102 built ids make 177, the size of the whole layout.
        // Since all of them were found in the tree, constants and builders together reach every
        // parameter.
        EXPECT_EQ (fixed.count (id), 0u) << id;
    }
}

TEST (ParameterIds, BandBuildersCountFromOne)
{
    // The band argument counts from zero and the printed number from one. The builders only
    // assemble text and do not check the band: index 9 gives eq10_on although the EQ ids stop at
    // band 8, so the caller must keep the index in range.
    const std::pair<juce::String, const char*> cases[] = {
        { eqBandParamID (0, "freq"), "eq1_freq" },
        { eqBandParamID (7, "range"), "eq8_range" },
        { dynBandParamID (2, "ratio"), "dyn3_ratio" },
        { excBandParamID (1, "mode"), "exc2_mode" },
        { imgBandWidthParamID (2), "img3_width" },
        { imgBandWidthParamID (0), "img1_width" },
        { trBandParamID (0, "sustain"), "tr1_sustain" },
        { eqBandParamID (9, "on"), "eq10_on" },
    };
    for (const auto& [built, expected] : cases)
        EXPECT_EQ (built, juce::String (expected));
}

//==============================================================================
TEST (ValueText, FormatsAndTheirEdges)
{
    struct Case
    {
        ValueToText format;
        float value;
        const char* text;
    };
    // Several rows fix rounding habits. Exact halves go to the even neighbour: 2.5 prints 2, 3.5
    // prints 4. The unit or number of decimals is picked before rounding, so 999.6 prints "1000
    // Hz" and not "1.00 kHz", and 9.96 prints "10.0 ms" while 10 prints "10 ms". The plus sign
    // also follows the unrounded value: 0.4 gives "+0 %", yet -0.4 gives a bare "0 %". Decibels do
    // keep the minus on -0.04.
    const Case cases[] = {
        { decibelText, -1.0f, "-1.0 dB" },
        { decibelText, -0.04f, "-0.0 dB" },
        { decibelText, 0.0f, "0.0 dB" },
        { decibelText, 1.04f, "1.0 dB" },
        { decibelText, -18.0f, "-18.0 dB" },
        { frequencyText, 120.0f, "120 Hz" },
        { frequencyText, 12500.0f, "12.50 kHz" },
        { frequencyText, 999.4f, "999 Hz" },
        { frequencyText, 999.6f, "1000 Hz" },
        { frequencyText, 1000.0f, "1.00 kHz" },
        { frequencyText, 20000.0f, "20.00 kHz" },
        { frequencyText, 30.0f, "30 Hz" },
        { frequencyText, 20.5f, "20 Hz" },
        { signedPercentText, 25.0f, "+25 %" },
        { signedPercentText, -40.0f, "-40 %" },
        { signedPercentText, 0.4f, "+0 %" },
        { signedPercentText, -0.4f, "0 %" },
        { signedPercentText, 0.0f, "0 %" },
        { signedPercentText, -100.0f, "-100 %" },
        { signedPercentText, 30.0f, "+30 %" },
        { signedPercentText, -30.0f, "-30 %" },
        { signedPercentText, 2.5f, "+2 %" },
        { signedPercentText, -2.5f, "-2 %" },
        { percentText, 70.0f, "70 %" },
        { percentText, 2.5f, "2 %" },
        { percentText, 3.5f, "4 %" },
        { percentText, -50.0f, "-50 %" },
        { percentText, 0.5f, "0 %" },
        { percentText, 99.6f, "100 %" },
        { twoDecimalText, 0.71f, "0.71" },
        { twoDecimalText, 18.0f, "18.00" },
        { ratioText, 2.0f, "2.0:1" },
        { ratioText, 1.5f, "1.5:1" },
        { millisecondText, 0.5f, "0.5 ms" },
        { millisecondText, 150.0f, "150 ms" },
        { millisecondText, 9.94f, "9.9 ms" },
        { millisecondText, 9.96f, "10.0 ms" },
        { millisecondText, 10.0f, "10 ms" },
        { millisecondText, 10.4f, "10 ms" },
        { millisecondText, 5.0f, "5.0 ms" },
        { millisecondText, 250.0f, "250 ms" },
        { millisecondText, 0.3f, "0.3 ms" },
        { millisecondText, 12.5f, "12 ms" },
    };
    // The second argument stands where JUCE passes a maximum text length; with 0 the texts come
    // out whole.
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value, 0), juce::String (c.text)) << c.value << " -> " << c.text;
}

TEST (ValueText, ParametersShowTheirOwnFormat)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Here the link between parameter and formatter is under test, not the formatter. A width of
    // 50 has to print without a sign while le_punch at 25 prints "+25 %", so mixing up the two
    // percent formats would show.
    const Case cases[] = {
        { "le_punch", -40.0f, "-40 %" },
        { "le_punch", 25.0f, "+25 %" },
        { "img1_width", -50.0f, "-50 %" },
        { "img2_width", 50.0f, "50 %" },
        { "dyn1_attack", 0.5f, "0.5 ms" },
        { "dyn1_attack", 20.0f, "20 ms" },
        { "dyn1_ratio", 2.0f, "2.0:1" },
        { "max_release", 5.0f, "5.0 ms" },
        { "max_release", 250.0f, "250 ms" },
        { "tr1_attack", 0.0f, "0 %" },
        { "tr1_attack", 30.0f, "+30 %" },
        { "tr1_attack", -30.0f, "-30 %" },
        { "vc_attack", 0.3f, "0.3 ms" },
        { "eq8_freq", 20000.0f, "20.00 kHz" },
        { "res_hi", 12000.0f, "12.00 kHz" },
        { "max_ceiling", -1.0f, "-1.0 dB" },
    };
    KaldraMasterProcessor p;
    for (const auto& c : cases)
    {
        setPlain (p, c.id, c.value);
        EXPECT_EQ (param (p, c.id)->getCurrentValueAsText(), juce::String (c.text)) << c.id;
    }
}

//==============================================================================
TEST (TextToValue, UnitsTheTextsPrint)
{
    // A typed empty value, so the rows below can mix numbers and refusals in one column.
    const auto none = std::optional<float>();
    struct Case
    {
        ValueToText format;
        const char* text;
        std::optional<float> value;
    };
    // The format decides which units are accepted, without regard to case or surrounding blanks; a
    // bare number counts in the base unit. "1.5 s" becomes 1500 ms and "1.5k" 1500 Hz, but "5 ms"
    // is no frequency. The whole text must fit, so "3 dB extra" and "1k5" are refused, as is a
    // ratio to anything but one. Overflow is judged after scaling: 1e38 fits a float, "1e38k" does
    // not.
    const Case cases[] = {
        { decibelText, "-3 dB", -3.0f },
        { decibelText, "-3", -3.0f },
        { decibelText, "+1.5dB", 1.5f },
        { decibelText, "  -0.5 DB ", -0.5f },
        { decibelText, ".5", 0.5f },
        { decibelText, "2.", 2.0f },
        { decibelText, "1e1 dB", 10.0f },
        { decibelText, "12.5 kHz", none },
        { decibelText, "nan", none },
        { decibelText, "NaN dB", none },
        { decibelText, "inf", none },
        { decibelText, "-inf dB", none },
        { decibelText, "", none },
        { decibelText, "   ", none },
        { decibelText, "abc", none },
        { decibelText, "3 dB extra", none },
        { decibelText, "--3", none },
        { decibelText, "1e40", none },
        { decibelText, "0x10", none },
        { decibelText, "-", none },
        { frequencyText, "12.5 kHz", 12500.0f },
        { frequencyText, "12.50kHz", 12500.0f },
        { frequencyText, "2 KHZ", 2000.0f },
        { frequencyText, "120 Hz", 120.0f },
        { frequencyText, "120", 120.0f },
        { frequencyText, "1.00 kHz", 1000.0f },
        { frequencyText, "1.5k", 1500.0f },
        { frequencyText, "1.5 K", 1500.0f },
        { frequencyText, "1.5 kHz", 1500.0f },
        { frequencyText, "1500", 1500.0f },
        { frequencyText, "1k5", none },
        { frequencyText, "k", none },
        { frequencyText, "1.5 kk", none },
        { frequencyText, "1.5 m", none },
        { frequencyText, "1e38k", none },
        { frequencyText, "5 ms", none },
        { frequencyText, "nan Hz", none },
        { frequencyText, "abc", none },
        { frequencyText, "", none },
        { percentText, "70 %", 70.0f },
        { percentText, "70%", 70.0f },
        { percentText, "70", 70.0f },
        { percentText, "50 dB", none },
        { signedPercentText, "+25 %", 25.0f },
        { signedPercentText, "-40 %", -40.0f },
        { ratioText, "2.0:1", 2.0f },
        { ratioText, "4 : 1", 4.0f },
        { ratioText, "3", 3.0f },
        { ratioText, "3:2", none },
        { millisecondText, "150 ms", 150.0f },
        { millisecondText, "0.5 ms", 0.5f },
        { millisecondText, "1.5 s", 1500.0f },
        { millisecondText, "2s", 2000.0f },
        { millisecondText, "10", 10.0f },
        { millisecondText, "5 Hz", none },
        { twoDecimalText, "0.71", 0.71f },
        { twoDecimalText, "1.5 dB", none },
    };
    for (const auto& c : cases)
    {
        const auto parsed = valueFromText (c.format, c.text);
        // Asserted, because the value is read only if both sides hold one. For a refused text
        // there is nothing further to compare.
        ASSERT_EQ (parsed.has_value(), c.value.has_value()) << "\"" << c.text << "\"";
        if (parsed)
        {
            EXPECT_FLOAT_EQ (*parsed, *c.value) << "\"" << c.text << "\"";
        }
    }
}

TEST (TextToValue, TypedIntoParameters)
{
    KaldraMasterProcessor p;
    // Both are moved to chosen values so that falling back to the current value can be told from
    // falling back to some other one.
    setPlain (p, "input_gain", 2.0f);
    setPlain (p, "eq1_freq", 440.0f);

    // Unreadable text answers the current value, so setting it changes nothing.
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Two outcomes must be kept apart. Text that parses but lies outside the range is held at its
    // end: "30 dB" gives 24 and "1k" on vc_hpf gives 300. Text that does not parse answers the
    // present value: "1k" on max_release stays at 100, since k is no time unit, and an unknown
    // eq1_type name stays at index 3. For the same reason "abc" reads on for eq_on but "nan" reads
    // off for dyn_on.
    const Case cases[] = {
        { "eq1_freq", "12.5 kHz", 12500.0f },
        { "eq1_freq", "80 Hz", 80.0f },
        { "eq1_freq", "1.5k", 1500.0f },
        { "eq8_freq", "1.5 kHz", 1500.0f },
        { "eq8_freq", "1k5", 20000.0f },
        { "res_lo", "2k", 2000.0f },
        { "dyn_xover1", "0.5k", 500.0f },
        { "vc_hpf", "1k", 300.0f },
        { "max_release", "1k", 100.0f },
        { "eq1_freq", "nan", 440.0f },
        { "eq1_freq", "", 440.0f },
        { "eq1_freq", "abc", 440.0f },
        { "eq1_freq", "-3 dB", 440.0f },
        { "input_gain", "-3 dB", -3.0f },
        { "input_gain", "nan", 2.0f },
        { "input_gain", "", 2.0f },
        { "input_gain", "abc", 2.0f },
        { "input_gain", "inf", 2.0f },
        { "input_gain", "30 dB", 24.0f },
        { "max_release", "0.25 s", 250.0f },
        { "max_release", "50 ms", 50.0f },
        { "dyn1_ratio", "4:1", 4.0f },
        { "match_amount", "35 %", 35.0f },
        { "eq1_type", "high shelf", 2.0f },
        { "eq1_type", " Notch ", 5.0f },
        { "eq1_type", "Bogus", 3.0f },
        { "eq1_type", "", 3.0f },
        { "dither_bits", "20 bit", 2.0f },
        { "max_mode", "AGGRESSIVE", 5.0f },
        { "eq_on", "off", 0.0f },
        { "eq_on", "Yes", 1.0f },
        { "eq_on", "0", 0.0f },
        { "eq_on", "abc", 1.0f },
        { "eq_on", "", 1.0f },
        { "dyn_on", "On", 1.0f },
        { "dyn_on", "1", 1.0f },
        { "dyn_on", "nan", 0.0f },
        { "dyn_on", "0.7", 0.0f },
        { "dyn_on", "2", 1.0f },
        { "dyn_on", "1 dB", 0.0f },
    };
    for (const auto& c : cases)
    {
        auto* prm = param (p, c.id);
        // getValueForText only converts and stores nothing, so the rows do not influence one
        // another. The margin is a thousandth of the expected value, 0.44 at 440, plus a small
        // constant that still leaves room when 0 is expected.
        EXPECT_NEAR (prm->convertFrom0to1 (prm->getValueForText (c.text)), c.plain, 1e-3f * std::abs (c.plain) + 1e-5f)
            << c.id << " \"" << c.text << "\"";
    }

    // The whole typed-value path leaves the value alone on nonsense.
    auto* gain = param (p, "input_gain");
    // The answer to unreadable text is the current normalised value, so writing it back is a
    // change to the same value.
    gain->setValueNotifyingHost (gain->getValueForText ("nan"));
    EXPECT_FLOAT_EQ (p.getParameterValue ("input_gain"), 2.0f);
}

//==============================================================================
TEST (NonFiniteValues, NeverReachTheRawValues)
{
    KaldraMasterProcessor p;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (auto* prm : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
        ASSERT_NE (ranged, nullptr);
        // 0.75 moves parameters to a set position, so a guard that reset to the default on bad
        // input could be noticed.
        ranged->setValueNotifyingHost (0.75f);
        // Read back instead of assumed, because switches, choices and stepped ranges turn 0.75
        // into their nearest legal value.
        const float before = ranged->getValue();
        const float rawBefore = p.getParameterValue (ranged->paramID);
        for (float x : bad)
        {
            ranged->setValue (x); // a host writing straight into the parameter
            ranged->setValueNotifyingHost (x);
            // The normalised value and the raw value are held in different places and the audio
            // code reads the raw one, so both are checked after the two ways of writing.
            EXPECT_EQ (ranged->getValue(), before) << ranged->paramID;
            EXPECT_EQ (p.getParameterValue (ranged->paramID), rawBefore) << ranged->paramID;
        }
        // Needed beside the comparisons: an infinity that was there from the start would equal
        // itself and pass them.
        EXPECT_TRUE (std::isfinite (rawBefore)) << ranged->paramID;
    }
}

TEST (NonFiniteValues, SavedTreeWithNanKeepsPreviousValues)
{
    KaldraMasterProcessor p;
    setPlain (p, "input_gain", 3.0f);
    setPlain (p, "eq2_type", 4.0f);
    setPlain (p, "eq_on", 1.0f);

    // copyState gives an independent copy, so the edits below do not touch the live parameters
    // until replaceState.
    auto tree = p.parameters.copyState();
    for (auto child : tree)
    {
        // Each child of the tree stands for one parameter, with its id and its plain value as
        // properties. The bad values are put in both as text and as doubles, since a property may
        // hold either when a state is loaded.
        const auto id = child.getProperty ("id").toString();
        if (id == "input_gain")
            child.setProperty ("value", "nan", nullptr);
        else if (id == "eq2_type")
            child.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
        else if (id == "eq_on")
            child.setProperty ("value", std::numeric_limits<double>::infinity(), nullptr);
        else if (id == "output_gain")
            child.setProperty ("value", -5.0, nullptr);
    }
    p.parameters.replaceState (tree);

    // These are the values set at the top of the test: a bad entry leaves its parameter where it
    // was instead of sending it to the default.
    EXPECT_FLOAT_EQ (p.getParameterValue ("input_gain"), 3.0f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("eq2_type"), 4.0f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("eq_on"), 1.0f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("output_gain"), -5.0f); // the rest of the state still loads
}

// The guarded classes must behave exactly as the framework's own for every finite value.
TEST (NonFiniteValues, FiniteValuesBehaveAsTheFrameworksOwn)
{
    // The inputs crowd around 0.5, where a switch flips, and go past both ends of the normalised
    // range, where the guarded class must limit just as the framework does.
    const float inputs[] = { -1.0f, 0.0f, 0.2f, 0.4999f, 0.5f, 0.5001f, 0.7f, 1.0f, 2.0f };

    // Guarded and plain twins share range and default. The extra formatter on the guarded float
    // changes its text only, not its value.
    FloatParameter guardedFloat ({ "f", 1 }, "f", centredSkewRange (1.0f, 20.0f, 3.0f, 0.1f), 2.0f, ratioText);
    juce::AudioParameterFloat plainFloat ({ "f", 1 }, "f", centredSkewRange (1.0f, 20.0f, 3.0f, 0.1f), 2.0f);
    BoolParameter guardedBool ({ "b", 1 }, "b", false);
    juce::AudioParameterBool plainBool ({ "b", 1 }, "b", false);
    ChoiceParameter guardedChoice ({ "c", 1 }, "c", channelChoices, 0);
    juce::AudioParameterChoice plainChoice ({ "c", 1 }, "c", channelChoices, 0);

    for (float x : inputs)
    {
        SCOPED_TRACE (x);
        // Held as base-class pointers because JUCE's own parameter classes keep their setValue
        // override private; through the base it can be called on both twins.
        juce::AudioProcessorParameter* pairs[][2] = { { &guardedFloat, &plainFloat },
                                                      { &guardedBool, &plainBool },
                                                      { &guardedChoice, &plainChoice } };
        for (auto& pair : pairs)
        {
            pair[0]->setValue (x);
            pair[1]->setValue (x);
            EXPECT_EQ (pair[0]->getValue(), pair[1]->getValue());
        }
        // The typed getters are compared too, as they go through the range, the threshold or the
        // index rounding that getValue may not show.
        EXPECT_EQ (guardedFloat.get(), plainFloat.get());
        EXPECT_EQ (guardedBool.get(), plainBool.get());
        EXPECT_EQ (guardedChoice.getIndex(), plainChoice.getIndex());
    }
}

//==============================================================================
TEST (ParameterReads, SwitchIsOnOnlyAboveHalf)
{
    KaldraMasterProcessor p;
    // A float parameter stands in for a switch because a real one would snap to 0 or 1 and could
    // not hold 0.5. The assertion makes sure that exactly 0.5 was stored, otherwise the boundary
    // would not be tested.
    setPlain (p, "clip_drive", 0.5f);
    ASSERT_EQ (p.getParameterValue ("clip_drive"), 0.5f);
    EXPECT_FALSE (p.isParameterOn ("clip_drive"));
    setPlain (p, "clip_drive", 0.51f);
    EXPECT_TRUE (p.isParameterOn ("clip_drive"));

    EXPECT_TRUE (p.isParameterOn (ParamID::maxOn));
    EXPECT_FALSE (p.isParameterOn (ParamID::dynOn));
}

//==============================================================================
namespace
{
// Counts the callbacks of JUCE's async updater and passes them on, so the processor still does its
// usual work while being watched.
struct CountingProcessor : KaldraMasterProcessor
{
    std::atomic<int> updates { 0 };
    void handleAsyncUpdate() override
    {
        ++updates;
        KaldraMasterProcessor::handleAsyncUpdate();
    }
};
} // namespace

TEST (MatchSmoothListener, ChangeStormFromAnotherThreadGivesOneUpdate)
{
    CountingProcessor p;
    auto* mm = juce::MessageManager::getInstance();
    ASSERT_TRUE (mm->isThisTheMessageThread());
    // Lets updates posted while the processor was built run first; the counter is cleared after
    // that, or they would be counted as part of the storm.
    mm->runDispatchLoopUntil (20);
    p.updates = 0;

    auto* smooth = p.parameters.getParameter (ParamID::matchSmooth);
    // The second round shows that a handled update can be posted again. With a single round, a
    // listener that fires once and then goes quiet would pass.
    for (int round = 1; round <= 2; ++round)
    {
        std::thread storm ([smooth] {
            // The values run from 0 to 1 in steps of 0.01 and start over, so neighbouring calls
            // differ and the storm is made of real changes.
            for (int i = 0; i < 2000; ++i)
                smooth->setValueNotifyingHost ((float) (i % 101) / 100.0f);
        });
        storm.join();
        // Joining the thread first means all 2000 changes are in before the loop runs. They then
        // have to arrive as a single callback, because the updater merges triggers while one is
        // pending.
        EXPECT_EQ (p.updates.load(), round - 1); // nothing runs before the message loop does
        mm->runDispatchLoopUntil (100);
        EXPECT_EQ (p.updates.load(), round);
    }

    // Other parameters do not post the update.
    setPlain (p, "match_amount", 20.0f);
    // The loop has to run before the count is read, since a wrongly posted update would still be
    // waiting in the queue.
    mm->runDispatchLoopUntil (50);
    EXPECT_EQ (p.updates.load(), 2);
}
