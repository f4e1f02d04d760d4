#include "engine/Parameters.h"
#include "engine/Levels.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kaldra
{
namespace
{
    // Standard fixed-point formatting in the classic locale, so a host's locale never turns the point into a comma.
    juce::String fixedText (double value, int decimals)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << std::fixed << std::setprecision (decimals) << value;
        return juce::String (out.str());
    }

    // Nearest integer, halves to the even neighbour; -0.4 gives "0", not "-0".
    juce::String roundedText (float value)
    {
        if (! isFinite (value))
            return fixedText ((double) value, 0);
        return juce::String ((juce::int64) std::nearbyint ((double) value));
    }

    //==============================================================================
    // The framework's parameter classes keep setValue and their stored value private. The guards must hand
    // finite values on with exactly the framework's behaviour; an explicit instantiation may name a private
    // member (access checks do not apply to its template arguments), which is how they reach the stored value.
    template <typename Tag, typename Tag::Member member>
    struct ExposeMember
    {
        friend typename Tag::Member exposed (Tag) noexcept { return member; }
    };

    struct FloatValueTag
    {
        using Member = std::atomic<float> juce::AudioParameterFloat::*;
        friend Member exposed (FloatValueTag) noexcept;
    };
    struct BoolValueTag
    {
        using Member = std::atomic<float> juce::AudioParameterBool::*;
        friend Member exposed (BoolValueTag) noexcept;
    };
    struct ChoiceValueTag
    {
        using Member = std::atomic<float> juce::AudioParameterChoice::*;
        friend Member exposed (ChoiceValueTag) noexcept;
    };

    template struct ExposeMember<FloatValueTag, &juce::AudioParameterFloat::value>;
    template struct ExposeMember<BoolValueTag, &juce::AudioParameterBool::value>;
    template struct ExposeMember<ChoiceValueTag, &juce::AudioParameterChoice::value>;

    //==============================================================================
    struct Unit
    {
        const char* text;
        double scale;
    };

    // The units each value text prints; the first entry of a format is its base unit.
    std::vector<Unit> unitsOf (ValueToText format)
    {
        if (format == decibelText)        return { { "db", 1.0 } };
        if (format == frequencyText)      return { { "hz", 1.0 }, { "khz", 1000.0 } };
        if (format == signedPercentText)  return { { "%", 1.0 } };
        if (format == percentText)        return { { "%", 1.0 } };
        if (format == ratioText)          return { { ":1", 1.0 } };
        if (format == millisecondText)    return { { "ms", 1.0 }, { "s", 1000.0 } };
        return {};
    }

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    // Strict decimal number at the start of text: sign, digits with an optional fraction, optional exponent.
    // Returns the number of characters it covers, 0 when there is no number ("nan", "inf", "abc", "").
    size_t scanNumber (const std::string& text)
    {
        size_t i = 0;
        const size_t n = text.size();
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;

        size_t digits = 0;
        while (i < n && isDigit (text[i]))
            ++i, ++digits;
        if (i < n && text[i] == '.')
        {
            ++i;
            while (i < n && isDigit (text[i]))
                ++i, ++digits;
        }
        if (digits == 0)
            return 0;

        if (i < n && (text[i] == 'e' || text[i] == 'E'))
        {
            size_t j = i + 1;
            if (j < n && (text[j] == '+' || text[j] == '-'))
                ++j;
            size_t k = j;
            while (k < n && isDigit (text[k]))
                ++k;
            if (k > j)
                i = k;
        }
        return i;
    }

} // namespace

//==============================================================================
juce::String eqBandParamID (int band, const juce::String& suffix)  { return "eq" + juce::String (band + 1) + "_" + suffix; }
juce::String dynBandParamID (int band, const juce::String& suffix) { return "dyn" + juce::String (band + 1) + "_" + suffix; }
juce::String excBandParamID (int band, const juce::String& suffix) { return "exc" + juce::String (band + 1) + "_" + suffix; }
juce::String imgBandWidthParamID (int band)                        { return "img" + juce::String (band + 1) + "_width"; }
juce::String trBandParamID (int band, const juce::String& suffix)  { return "tr" + juce::String (band + 1) + "_" + suffix; }

//==============================================================================
juce::String decibelText (float value, int)
{
    return fixedText ((double) value, 1) + " dB";
}

juce::String frequencyText (float value, int)
{
    if (value >= 1000.0f)
        return fixedText ((double) value / 1000.0, 2) + " kHz";
    return roundedText (value) + " Hz";
}

juce::String signedPercentText (float value, int)
{
    return (value > 0.0f ? "+" : "") + roundedText (value) + " %";
}

juce::String percentText (float value, int)
{
    return roundedText (value) + " %";
}

juce::String twoDecimalText (float value, int)
{
    return fixedText ((double) value, 2);
}

juce::String ratioText (float value, int)
{
    return fixedText ((double) value, 1) + ":1";
}

juce::String millisecondText (float value, int)
{
    if (value < 10.0f)
        return fixedText ((double) value, 1) + " ms";
    return roundedText (value) + " ms";
}

std::optional<float> valueFromText (ValueToText format, const juce::String& text)
{
    const auto s = text.trim().toStdString();
    const size_t numberLength = scanNumber (s);
    if (numberLength == 0)
        return {};

    const double number = juce::String (s.substr (0, numberLength)).getDoubleValue();
    const auto unit = juce::String (s.substr (numberLength)).removeCharacters (" \t").toLowerCase();

    double scale = 0.0;
    if (unit.isEmpty())
    {
        scale = 1.0;
    }
    else
    {
        for (const auto& u : unitsOf (format))
            if (unit == u.text)
                scale = u.scale;
    }
    if (scale == 0.0)
        return {};

    const double result = number * scale;
    if (! isFinite (result) || ! isFinite ((float) result))
        return {};
    return (float) result;
}

//==============================================================================
FloatParameter::FloatParameter (const juce::ParameterID& id, const juce::String& displayName,
                                juce::NormalisableRange<float> valueRange, float defaultValue, ValueToText valueToText)
    : juce::AudioParameterFloat (id, displayName, valueRange, defaultValue,
                                 juce::AudioParameterFloatAttributes().withStringFromValueFunction (valueToText)),
      format (valueToText)
{
    exactRange = juce::NormalisableRange<float> {
        range.start, range.end,
        [this] (float, float, float proportion) { return plainValueAt (proportion); },
        [this] (float, float, float v) { return range.convertTo0to1 (v); },
        [this] (float, float, float v) { return range.snapToLegalValue (v); }
    };
    exactRange.interval = range.interval;
    exactRange.skew = range.skew;
    exactRange.symmetricSkew = range.symmetricSkew;
}

float FloatParameter::plainValueAt (float proportion) const noexcept
{
    // Several plain floats share one normalised float; the one the parameter holds is the one meant.
    const float current = this->*exposed (FloatValueTag {});
    if (convertTo0to1 (current) == proportion)
        return current;
    return range.convertFrom0to1 (proportion);
}

void FloatParameter::restorePlainValue (float plainValue)
{
    if (! isFinite (plainValue))
        return;
    const float legal = range.snapToLegalValue (plainValue);
    if (legal == get())
        return;
    this->*exposed (FloatValueTag {}) = legal;
    valueChanged (legal);
    sendValueChangedMessageToListeners (convertTo0to1 (legal));
}

void FloatParameter::setValue (float newValue)
{
    if (! isFinite (newValue))
        return;
    // As the framework's own setValue does.
    this->*exposed (FloatValueTag {}) = convertFrom0to1 (newValue);
    valueChanged (get());
}

float FloatParameter::getValueForText (const juce::String& text) const
{
    const auto parsed = valueFromText (format, text);
    return convertTo0to1 (parsed ? *parsed : get());
}

BoolParameter::BoolParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultValue)
    : juce::AudioParameterBool (id, displayName, defaultValue)
{
}

void BoolParameter::setValue (float newValue)
{
    if (! isFinite (newValue))
        return;
    this->*exposed (BoolValueTag {}) = newValue;
    valueChanged (get());
}

float BoolParameter::getValueForText (const juce::String& text) const
{
    const auto word = text.trim().toLowerCase();
    if (word == "on" || word == "yes" || word == "true")
        return 1.0f;
    if (word == "off" || word == "no" || word == "false")
        return 0.0f;
    // Numbers count by their integer part, as the framework reads them.
    if (const auto number = valueFromText (nullptr, word))
        return std::trunc (*number) != 0.0f ? 1.0f : 0.0f;
    return get() ? 1.0f : 0.0f;
}

ChoiceParameter::ChoiceParameter (const juce::ParameterID& id, const juce::String& displayName,
                                  const juce::StringArray& choiceList, int defaultIndex)
    : juce::AudioParameterChoice (id, displayName, choiceList, defaultIndex)
{
    // The framework's own range, except that snapping keeps a NaN a NaN: rounding would turn it into
    // item 0 before the guard in setValue could see it (a saved tree holding "nan" takes that path).
    guardedRange = juce::NormalisableRange<float> {
        0.0f, (float) choices.size() - 1.0f,
        [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
        [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
        [] (float start, float end, float v) { return ! isFinite (v) ? v : (float) juce::roundToInt (juce::jlimit (start, end, v)); }
    };
    guardedRange.interval = 1.0f;
}

void ChoiceParameter::setValue (float newValue)
{
    if (! isFinite (newValue))
        return;
    this->*exposed (ChoiceValueTag {}) = convertFrom0to1 (newValue);
    valueChanged (getIndex());
}

float ChoiceParameter::getValueForText (const juce::String& text) const
{
    const auto typed = text.trim();
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (typed))
            return convertTo0to1 ((float) i);
    return convertTo0to1 ((float) getIndex());
}

//==============================================================================
juce::NormalisableRange<float> geometricSkewRange (float start, float end)
{
    const double s = start, e = end;
    const double skew = std::log (0.5) / std::log ((std::sqrt (s * e) - s) / (e - s));
    return { start, end, 0.0f, (float) skew };
}

juce::NormalisableRange<float> centredSkewRange (float start, float end, float centre, float interval)
{
    const double skew = std::log (0.5) / std::log (((double) centre - start) / ((double) end - start));
    return { start, end, interval, (float) skew };
}

void addFloatParameter (ParameterLayout& layout, int versionHint, const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue, ValueToText valueToText)
{
    layout.add (std::make_unique<FloatParameter> (juce::ParameterID { id, versionHint }, name, range, defaultValue,
                                                  valueToText));
}

void addBoolParameter (ParameterLayout& layout, int versionHint, const juce::String& id, const juce::String& name,
                       bool defaultValue)
{
    layout.add (std::make_unique<BoolParameter> (juce::ParameterID { id, versionHint }, name, defaultValue));
}

void addChoiceParameter (ParameterLayout& layout, int versionHint, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<ChoiceParameter> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex));
}

//==============================================================================
ParameterLayout createParameterLayout()
{
    ParameterLayout layout;
    int hint = 1;

    using Range = juce::NormalisableRange<float>;
    const auto linear = [] (float start, float end, float interval) { return Range (start, end, interval); };

    const auto addFloat = [&] (const juce::String& id, const juce::String& name, Range range, float def, ValueToText text)
    { addFloatParameter (layout, hint, id, name, range, def, text); };
    const auto addBool = [&] (const juce::String& id, const juce::String& name, bool def)
    { addBoolParameter (layout, hint, id, name, def); };
    const auto addChoice = [&] (const juce::String& id, const juce::String& name, const juce::StringArray& list, int def)
    { addChoiceParameter (layout, hint, id, name, list, def); };

    addFloat (ParamID::inputGain, "Input Gain", linear (-24.0f, 24.0f, 0.1f), 0.0f, decibelText);
    addFloat (ParamID::outputGain, "Output Gain", linear (-24.0f, 24.0f, 0.1f), 0.0f, decibelText);

    addBool (ParamID::eqOn, "EQ On", true);
    addBool (ParamID::dynOn, "Dynamics On", false);
    addBool (ParamID::excOn, "Exciter On", false);
    addBool (ParamID::imgOn, "Imager On", false);
    addBool (ParamID::maxOn, "Maximizer On", true);
    addBool (ParamID::leOn, "Low End On", false);
    addBool (ParamID::clipOn, "Clipper On", false);

    addFloat (ParamID::leFreq, "Low End Freq", geometricSkewRange (60.0f, 250.0f), 120.0f, frequencyText);
    addFloat (ParamID::lePunch, "Low End Punch", linear (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText);
    addFloat (ParamID::leSustain, "Low End Sustain", linear (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText);
    addFloat (ParamID::leSub, "Low End Sub", linear (-6.0f, 6.0f, 0.01f), 0.0f, decibelText);
    addFloat (ParamID::leHarm, "Low End Harmonics", linear (0.0f, 100.0f, 0.1f), 0.0f, percentText);

    addFloat (ParamID::clipDrive, "Clip Drive", linear (0.0f, 12.0f, 0.01f), 0.0f, decibelText);
    addFloat (ParamID::clipCeiling, "Clip Ceiling", linear (-6.0f, 3.0f, 0.01f), 1.0f, decibelText);
    addFloat (ParamID::clipSoft, "Clip Softness", linear (0.0f, 100.0f, 0.1f), 30.0f, percentText);

    // Equaliser bands: low cut, low shelf, four bells, high shelf, high cut.
    static constexpr int bandType[8] = { 3, 1, 0, 0, 0, 0, 2, 4 };
    static constexpr float bandFreq[8] = { 30.0f, 90.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f, 20000.0f };
    static constexpr float bandQ[8] = { 0.71f, 0.71f, 1.0f, 1.0f, 1.0f, 1.0f, 0.71f, 0.71f };
    static constexpr bool bandOn[8] = { false, true, true, true, true, true, true, false };

    for (int b = 0; b < 8; ++b)
    {
        const auto name = "EQ " + juce::String (b + 1) + " ";
        addBool (eqBandParamID (b, "on"), name + "On", bandOn[b]);
        addChoice (eqBandParamID (b, "type"), name + "Type", eqTypeChoices, bandType[b]);
        addChoice (eqBandParamID (b, "chan"), name + "Channel", channelChoices, 0);
        addFloat (eqBandParamID (b, "freq"), name + "Freq", geometricSkewRange (20.0f, 20000.0f), bandFreq[b], frequencyText);
        addFloat (eqBandParamID (b, "gain"), name + "Gain", linear (-18.0f, 18.0f, 0.01f), 0.0f, decibelText);
        addFloat (eqBandParamID (b, "q"), name + "Q", centredSkewRange (0.1f, 18.0f, 1.0f, 0.0f), bandQ[b], twoDecimalText);

        // The dynamic-band controls came later than the rest of the band.
        hint = 2;
        addBool (eqBandParamID (b, "dyn"), name + "Dynamic", false);
        addFloat (eqBandParamID (b, "thresh"), name + "Dyn Threshold", linear (-70.0f, 0.0f, 0.1f), -30.0f, decibelText);
        addFloat (eqBandParamID (b, "range"), name + "Dyn Range", linear (-12.0f, 12.0f, 0.1f), -4.0f, decibelText);
        hint = 1;
    }

    addFloat (ParamID::dynXover1, "Dyn Crossover 1", geometricSkewRange (40.0f, 2000.0f), 150.0f, frequencyText);
    addFloat (ParamID::dynXover2, "Dyn Crossover 2", geometricSkewRange (500.0f, 16000.0f), 4000.0f, frequencyText);
    addFloat (ParamID::dynKnee, "Dyn Knee", linear (0.0f, 24.0f, 0.1f), 6.0f, decibelText);
    addFloat (ParamID::dynMix, "Dyn Mix", linear (0.0f, 100.0f, 1.0f), 100.0f, percentText);
    for (int b = 0; b < 3; ++b)
    {
        const auto name = "Dyn " + juce::String (b + 1) + " ";
        addFloat (dynBandParamID (b, "thresh"), name + "Threshold", linear (-60.0f, 0.0f, 0.1f), -18.0f, decibelText);
        addFloat (dynBandParamID (b, "ratio"), name + "Ratio", centredSkewRange (1.0f, 20.0f, 3.0f, 0.1f), 2.0f, ratioText);
        addFloat (dynBandParamID (b, "attack"), name + "Attack", centredSkewRange (0.1f, 200.0f, 15.0f, 0.1f), 20.0f, millisecondText);
        addFloat (dynBandParamID (b, "release"), name + "Release", centredSkewRange (10.0f, 2000.0f, 200.0f, 1.0f), 150.0f, millisecondText);
        addFloat (dynBandParamID (b, "gain"), name + "Makeup", linear (-12.0f, 12.0f, 0.1f), 0.0f, decibelText);
    }

    addFloat (ParamID::excXover1, "Exc Crossover 1", geometricSkewRange (40.0f, 2000.0f), 200.0f, frequencyText);
    addFloat (ParamID::excXover2, "Exc Crossover 2", geometricSkewRange (500.0f, 16000.0f), 5000.0f, frequencyText);
    addFloat (ParamID::excMix, "Exc Mix", linear (0.0f, 100.0f, 1.0f), 100.0f, percentText);
    // Band 1 Tube, band 2 Tape, band 3 Warm with a little air.
    static constexpr int excMode[3] = { 1, 2, 0 };
    static constexpr float excAmount[3] = { 0.0f, 0.0f, 20.0f };
    for (int b = 0; b < 3; ++b)
    {
        const auto name = "Exc " + juce::String (b + 1) + " ";
        addFloat (excBandParamID (b, "amount"), name + "Amount", linear (0.0f, 100.0f, 0.1f), excAmount[b], percentText);
        addChoice (excBandParamID (b, "mode"), name + "Mode", exciterModeChoices, excMode[b]);
    }

    addFloat (ParamID::imgXover1, "Img Crossover 1", geometricSkewRange (40.0f, 2000.0f), 200.0f, frequencyText);
    addFloat (ParamID::imgXover2, "Img Crossover 2", geometricSkewRange (500.0f, 16000.0f), 5000.0f, frequencyText);
    for (int b = 0; b < 3; ++b)
        addFloat (imgBandWidthParamID (b), "Img " + juce::String (b + 1) + " Width", linear (-100.0f, 100.0f, 0.1f), 0.0f, percentText);
    addBool (ParamID::imgMonoOn, "Mono Bass On", false);
    addFloat (ParamID::imgMonoFreq, "Mono Bass Freq", geometricSkewRange (40.0f, 400.0f), 120.0f, frequencyText);

    addFloat (ParamID::maxThreshold, "Max Threshold", linear (-24.0f, 0.0f, 0.1f), 0.0f, decibelText);
    addFloat (ParamID::maxCeiling, "Max Ceiling", linear (-6.0f, 0.0f, 0.01f), -1.0f, decibelText);
    addFloat (ParamID::maxRelease, "Max Release", centredSkewRange (1.0f, 1000.0f, 100.0f, 0.1f), 100.0f, millisecondText);
    addChoice (ParamID::maxMode, "Max Mode", maximizerModeChoices, 0);
    addBool (ParamID::maxTruepeak, "True Peak", true);

    addBool (ParamID::ditherOn, "Dither On", false);
    addChoice (ParamID::ditherBits, "Dither Bits", ditherBitsChoices, 0);

    // Everything from here on was added later.
    hint = 2;
    addChoice (ParamID::ditherShape, "Dither Shape", ditherShapeChoices, 0);

    addChoice (ParamID::leChan, "Low End Channel", channelChoices, 0);
    addChoice (ParamID::dynChan, "Dyn Channel", channelChoices, 0);
    addChoice (ParamID::excChan, "Exc Channel", channelChoices, 0);
    addChoice (ParamID::clipChan, "Clip Channel", channelChoices, 0);

    addFloat (ParamID::maxLink, "Max Stereo Link", linear (0.0f, 100.0f, 1.0f), 100.0f, percentText);
    addChoice (ParamID::maxQuality, "Max True Peak Quality", truePeakQualityChoices, 0);

    addBool (ParamID::matchOn, "Match EQ On", false);
    addFloat (ParamID::matchAmount, "Match Amount", linear (0.0f, 100.0f, 1.0f), 70.0f, percentText);
    addFloat (ParamID::matchSmooth, "Match Smoothing", linear (0.0f, 100.0f, 1.0f), 50.0f, percentText);
    addChoice (ParamID::matchChan, "Match Channel", channelChoices, 0);

    addBool (ParamID::resOn, "Resonance On", false);
    addFloat (ParamID::resAmount, "Resonance Amount", linear (0.0f, 100.0f, 0.1f), 50.0f, percentText);
    addFloat (ParamID::resSens, "Resonance Sensitivity", linear (0.0f, 100.0f, 0.1f), 50.0f, percentText);
    addFloat (ParamID::resFocus, "Resonance Focus", linear (0.0f, 100.0f, 0.1f), 50.0f, percentText);
    addFloat (ParamID::resSpeed, "Resonance Speed", linear (0.0f, 100.0f, 0.1f), 50.0f, percentText);
    addFloat (ParamID::resLo, "Resonance From", geometricSkewRange (20.0f, 20000.0f), 200.0f, frequencyText);
    addFloat (ParamID::resHi, "Resonance To", geometricSkewRange (20.0f, 20000.0f), 12000.0f, frequencyText);
    addChoice (ParamID::resChan, "Resonance Channel", channelChoices, 0);

    addBool (ParamID::trOn, "Transients On", false);
    addFloat (ParamID::trXover1, "Transients Crossover 1", geometricSkewRange (40.0f, 2000.0f), 150.0f, frequencyText);
    addFloat (ParamID::trXover2, "Transients Crossover 2", geometricSkewRange (500.0f, 16000.0f), 4000.0f, frequencyText);
    addChoice (ParamID::trChan, "Transients Channel", channelChoices, 0);
    for (int b = 0; b < 3; ++b)
    {
        const auto name = "Transients " + juce::String (b + 1) + " ";
        addFloat (trBandParamID (b, "attack"), name + "Attack", linear (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText);
        addFloat (trBandParamID (b, "sustain"), name + "Sustain", linear (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText);
    }

    addBool (ParamID::tapeOn, "Tape On", false);
    addFloat (ParamID::tapeDrive, "Tape Drive", linear (0.0f, 100.0f, 0.1f), 30.0f, percentText);
    addChoice (ParamID::tapeSpeed, "Tape Speed", tapeSpeedChoices, 1);
    addFloat (ParamID::tapeBump, "Tape Low Bump", linear (0.0f, 100.0f, 0.1f), 40.0f, percentText);
    addFloat (ParamID::tapeHigh, "Tape High Softening", linear (0.0f, 100.0f, 0.1f), 40.0f, percentText);
    addFloat (ParamID::tapeMix, "Tape Mix", linear (0.0f, 100.0f, 1.0f), 100.0f, percentText);
    addChoice (ParamID::tapeChan, "Tape Channel", channelChoices, 0);

    addBool (ParamID::vcOn, "Vintage Comp On", false);
    addChoice (ParamID::vcMode, "Vintage Comp Model", vintageModelChoices, 0);
    addFloat (ParamID::vcThresh, "Vintage Comp Threshold", linear (-50.0f, 0.0f, 0.1f), -18.0f, decibelText);
    addFloat (ParamID::vcRatio, "Vintage Comp Ratio", centredSkewRange (1.2f, 10.0f, 3.0f, 0.1f), 2.0f, ratioText);
    addFloat (ParamID::vcAttack, "Vintage Comp Attack", centredSkewRange (0.3f, 100.0f, 10.0f, 0.1f), 10.0f, millisecondText);
    addFloat (ParamID::vcRelease, "Vintage Comp Release", centredSkewRange (50.0f, 2000.0f, 300.0f, 1.0f), 300.0f, millisecondText);
    addFloat (ParamID::vcMakeup, "Vintage Comp Makeup", linear (-6.0f, 12.0f, 0.1f), 0.0f, decibelText);
    addFloat (ParamID::vcMix, "Vintage Comp Mix", linear (0.0f, 100.0f, 1.0f), 100.0f, percentText);
    addFloat (ParamID::vcHpf, "Vintage Comp Sidechain HP", geometricSkewRange (20.0f, 300.0f), 90.0f, frequencyText);
    addChoice (ParamID::vcChan, "Vintage Comp Channel", channelChoices, 0);

    return layout;
}
} // namespace kaldra
