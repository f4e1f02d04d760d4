/*
 * Converts parameter values to and from text and turns declarations into guarded framework
 * parameters. A declaration from floatParam, boolParam or choiceParam passes through
 * makeParameter, which createParameterLayout calls in the order that becomes the host's index
 * order. A number's text function doubles as a key: valueFromText compares its address to find the
 * units typed text may carry. The setValue overrides and restorePlainValue drop non-finite input,
 * then write the framework's stored value through the exposed functions. The range, declaration
 * and band builders run during static initialisation, because the header's constants call them, so
 * they must use no global that is initialised later.
 */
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
        // A new stream starts with the global locale, which a host may have changed, so this has
        // to come before the number is written. With the classic locale 1234.5 at one decimal is
        // "1234.5", with no grouping mark.
        out.imbue (std::locale::classic());
        out << std::fixed << std::setprecision (decimals) << value;
        return juce::String (out.str());
    }

    // Nearest integer, halves to the even neighbour; -0.4 gives "0", not "-0".
    juce::String roundedText (float value)
    {
        // Casting NaN or an infinity to an integer is undefined, so those values go through the
        // stream, which prints them as words.
        if (! isFinite (value))
            return fixedText ((double) value, 0);
        // Under the default rounding mode 2.5 gives "2" and 3.5 gives "4". The integer cast is
        // what loses the sign of a negative zero.
        return juce::String ((juce::int64) std::nearbyint ((double) value));
    }

    //==============================================================================
    // The framework's parameter classes keep setValue and their stored value private, and the stored value
    // must stay theirs: hosts, attachments and the framework's own get(), getIndex() and operator= read it.
    // A guard outside setValue cannot work either: the framework clamps an infinite normalised value to a
    // range end before any range hook sees it, and hosts call setValue directly. So the guards write the
    // stored value themselves, for finite values exactly as the framework's setValue does. An explicit
    // instantiation may name a private member (access checks do not apply to its template arguments),
    // which is how they reach it; reads go through the public accessors.
    template <typename Tag, typename Tag::Member member>
    struct ExposeMember
    {
        // Instantiating the template defines a function exposed (Tag) in the surrounding namespace
        // that returns the member pointer. A tag can serve one member only: a second instantiation
        // with the same tag would define the same function again.
        friend typename Tag::Member exposed (Tag) noexcept { return member; }
    };

    // Carries the pointer type and selects the exposed overload. The friend declaration is needed
    // for lookup: the definition sits inside ExposeMember, which is not associated with this tag,
    // so without it a call with the tag would find no function.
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

    // These instantiations bind the tags to the framework's fields and tie this code to its
    // private layout. If a field is renamed or stops being a std::atomic<float>, the build fails
    // here.
    template struct ExposeMember<FloatValueTag, &juce::AudioParameterFloat::value>;
    template struct ExposeMember<BoolValueTag, &juce::AudioParameterBool::value>;
    template struct ExposeMember<ChoiceValueTag, &juce::AudioParameterChoice::value>;

    //==============================================================================
    struct Unit
    {
        // Compared with typed text after blanks are removed and capitals lowered, so an entry must
        // be lower case and hold no spaces.
        const char* text;
        // Factor from this unit to the base unit. It must not be 0, which valueFromText uses to
        // mark an unknown unit.
        double scale;
    };

    // The units each value text prints; the first entry of a format is its base unit.
    std::vector<Unit> unitsOf (ValueToText format)
    {
        if (format == decibelText)
            return { { "db", 1.0 } };
        // "k" is accepted although it is never printed: "2k" reads as 2000.
        if (format == frequencyText)
            return { { "hz", 1.0 }, { "khz", 1000.0 }, { "k", 1000.0 } };
        if (format == signedPercentText)
            return { { "%", 1.0 } };
        if (format == percentText)
            return { { "%", 1.0 } };
        if (format == ratioText)
            return { { ":1", 1.0 } };
        // Seconds are for typing only, since millisecondText prints ms at any size: "1.5 s" reads
        // as 1500.
        if (format == millisecondText)
            return { { "ms", 1.0 }, { "s", 1000.0 } };
        // twoDecimalText and the null format that BoolParameter passes end here. With no units
        // listed, valueFromText still takes a bare number but refuses any suffix.
        return {};
    }

    // std::isdigit would depend on the C locale and is undefined for negative char values, which
    // the bytes of non-ASCII text can be.
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    // Strict decimal number at the start of text: sign, digits with an optional fraction, optional exponent.
    // Returns the number of characters it covers, 0 when there is no number ("nan", "inf", "abc", "").
    size_t scanNumber (const std::string& text)
    {
        size_t i = 0;
        const size_t n = text.size();
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;

        // Counts digits on both sides of the point, so "5." and ".5" are numbers while "." or "-"
        // alone is not.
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
            // The exponent is scanned with its own indexes and accepted only if a digit follows.
            // "1e3" covers 3 characters; "5e" covers 1, and the left-over "e" is then refused as
            // an unknown unit.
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
juce::String eqBandParamID (int band, const juce::String& suffix) { return "eq" + juce::String (band + 1) + "_" + suffix; }
juce::String dynBandParamID (int band, const juce::String& suffix) { return "dyn" + juce::String (band + 1) + "_" + suffix; }
juce::String excBandParamID (int band, const juce::String& suffix) { return "exc" + juce::String (band + 1) + "_" + suffix; }
juce::String imgBandWidthParamID (int band) { return "img" + juce::String (band + 1) + "_width"; }
juce::String trBandParamID (int band, const juce::String& suffix) { return "tr" + juce::String (band + 1) + "_" + suffix; }

//==============================================================================
juce::String decibelText (float value, int)
{
    return fixedText ((double) value, 1) + " dB";
}

juce::String frequencyText (float value, int)
{
    // 1234 prints as "1.23 kHz" and 440 as "440 Hz". valueFromText reads both forms, but only to
    // the printed digits: the first comes back as 1230.
    if (value >= 1000.0f)
        return fixedText ((double) value / 1000.0, 2) + " kHz";
    return roundedText (value) + " Hz";
}

juce::String signedPercentText (float value, int)
{
    // A negative number brings its own minus, so only the plus is added: 12.4 gives "+12 %" and
    // -12.4 gives "-12 %".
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
    // The text is split into a leading number and a rest, and the whole rest must be a known unit.
    // With frequencyText, "1.5 kHz" gives 1.5 and "khz", so 1500. "1,5" leaves ",5" and is refused
    // instead of being read as 1.
    const auto s = text.trim().toStdString();
    const size_t numberLength = scanNumber (s);
    if (numberLength == 0)
        return {};

    // getDoubleValue gives 0 for text without a number, which would look like a typed zero, so
    // scanNumber has to accept the text first.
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
    // Both widths are tested because a number such as 1e39 is finite as a double but too large for
    // a float.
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
    // The functions ignore the limits they are handed and use range, the framework's own member.
    // They capture this, so a copy of exactRange must not outlive the parameter. While the base
    // constructor runs, getNormalisableRange still resolves to the framework's version, so
    // exactRange is not read before it is filled here.
    exactRange = juce::NormalisableRange<float> {
        range.start, range.end,
        [this] (float, float, float proportion) { return plainValueAt (proportion); },
        [this] (float, float, float v) { return range.convertTo0to1 (v); },
        [this] (float, float, float v) { return range.snapToLegalValue (v); }
    };
    // A range built from functions does not take over the step and skew. They are copied for code
    // that reads these fields directly; the conversions get them from range.
    exactRange.interval = range.interval;
    exactRange.skew = range.skew;
    exactRange.symmetricSkew = range.symmetricSkew;
}

float FloatParameter::plainValueAt (float proportion) const noexcept
{
    // Several plain floats share one normalised float; the one the parameter holds is the one meant.
    const float current = get();
    // This uses only the forward and snapping functions of exactRange, so it does not call itself
    // again. The comparison is exact on purpose: a position that differs in the last bit is a new
    // value and has to be converted.
    if (convertTo0to1 (current) == proportion)
        return current;
    return range.convertFrom0to1 (proportion);
}

void FloatParameter::restorePlainValue (float plainValue)
{
    if (! isFinite (plainValue))
        return;
    // On a range from -24 to 24 with step 0.1, 1.234 becomes about 1.2 and 30 becomes 24.
    const float legal = range.snapToLegalValue (plainValue);
    if (legal == get())
        return;
    // The store has to precede the notification. A listener that turns the normalised value back
    // with convertFrom0to1 ends in plainValueAt, which then recognises the held value and returns
    // it with all its digits. In the other order the listener would get a value recomputed from
    // the rounded normalised float.
    this->*exposed (FloatValueTag {}) = legal;
    valueChanged (legal);
    sendValueChangedMessageToListeners (convertTo0to1 (legal));
}

void FloatParameter::setValue (float newValue)
{
    // Leaving before the store keeps the previous value and skips valueChanged as well.
    if (! isFinite (newValue))
        return;
    // As the framework's own setValue does.
    this->*exposed (FloatValueTag {}) = convertFrom0to1 (newValue);
    valueChanged (get());
}

float FloatParameter::getValueForText (const juce::String& text) const
{
    // Unreadable text yields the current position, so applying the result changes nothing. A
    // readable value outside the range is clamped by convertTo0to1: "50 dB" on a range from -24 to
    // 24 gives 1.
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
    // The normalised value is stored as it came, not reduced to 0 or 1; get() derives the on or
    // off state from it.
    this->*exposed (BoolValueTag {}) = newValue;
    valueChanged (get());
}

float BoolParameter::getValueForText (const juce::String& text) const
{
    // Words are tried first, then numbers without a unit: "2" and "-1" are on, "0.9" truncates to
    // 0 and is off, and "1 dB" is refused, which leaves the current state.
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
    // The function-based constructor leaves the interval at 0, so the step of one item is set
    // separately.
    guardedRange.interval = 1.0f;
}

void ChoiceParameter::setValue (float newValue)
{
    if (! isFinite (newValue))
        return;
    // The position is scaled by the last index, then rounded. With three items 0.5 gives index 1,
    // and 0.8 gives 1.6, so index 2.
    this->*exposed (ChoiceValueTag {}) = convertFrom0to1 (newValue);
    valueChanged (getIndex());
}

float ChoiceParameter::getValueForText (const juce::String& text) const
{
    const auto typed = text.trim();
    // The whole name has to match: "tape" finds "Tape", but "tap" finds nothing and the current
    // item stays. If two items had the same name, the first would win.
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (typed))
            return convertTo0to1 ((float) i);
    return convertTo0to1 ((float) getIndex());
}

//==============================================================================
juce::NormalisableRange<float> geometricSkewRange (float start, float end)
{
    const double s = start, e = end;
    // The framework maps a value to ((v - start) / (end - start)) ^ skew, so this solves for the
    // skew that puts the geometric mean at 0.5. For 20 to 20000 the mean is about 632, its linear
    // share about 0.0307 and the skew about 0.199. Needs 0 < start < end.
    const double skew = std::log (0.5) / std::log ((std::sqrt (s * e) - s) / (e - s));
    return { start, end, 0.0f, (float) skew };
}

juce::NormalisableRange<float> centredSkewRange (float start, float end, float centre, float interval)
{
    // Same equation with a chosen centre, which must lie strictly between start and end or the
    // logarithm has no usable value. For 1 to 20 with centre 3 the share is 2/19 and the skew
    // about 0.308.
    const double skew = std::log (0.5) / std::log (((double) centre - start) / ((double) end - start));
    return { start, end, interval, (float) skew };
}

juce::NormalisableRange<float> linearRange (float start, float end, float interval)
{
    return { start, end, interval };
}

//==============================================================================
ParamDecl floatParam (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                      float defaultValue, ValueToText text, int versionHint)
{
    ParamDecl d;
    d.id = id;
    d.name = name;
    d.kind = ParamDecl::Kind::number;
    d.range = range;
    d.defaultValue = defaultValue;
    d.text = text;
    d.versionHint = versionHint;
    return d;
}

ParamDecl boolParam (const juce::String& id, const juce::String& name, bool defaultValue, int versionHint)
{
    ParamDecl d;
    d.id = id;
    d.name = name;
    d.kind = ParamDecl::Kind::toggle;
    d.defaultValue = defaultValue ? 1.0f : 0.0f;
    d.versionHint = versionHint;
    return d;
}

ParamDecl choiceParam (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                       int defaultIndex, int versionHint)
{
    ParamDecl d;
    d.id = id;
    d.name = name;
    d.kind = ParamDecl::Kind::choice;
    d.defaultValue = (float) defaultIndex;
    // Keeps the address, not a copy, so the list must outlive the declaration. The inline lists in
    // the header do; a temporary StringArray would leave a dangling pointer.
    d.choices = &choices;
    d.versionHint = versionHint;
    return d;
}

//==============================================================================
std::array<EqBandParams, 8> makeEqBandParams()
{
    // Low cut, low shelf, four bells, high shelf, high cut.
    static constexpr int bandType[8] = { 3, 1, 0, 0, 0, 0, 2, 4 };
    // The four tables run in parallel, one entry per band. The type numbers are indexes into
    // eqTypeChoices, so reordering that list would change the filter a band starts with.
    static constexpr float bandFreq[8] = { 30.0f, 90.0f, 250.0f, 800.0f, 2500.0f, 6000.0f, 12000.0f, 20000.0f };
    static constexpr float bandQ[8] = { 0.71f, 0.71f, 1.0f, 1.0f, 1.0f, 1.0f, 0.71f, 0.71f };
    // Only the two cut filters at the ends start switched off.
    static constexpr bool bandOn[8] = { false, true, true, true, true, true, true, false };

    std::array<EqBandParams, 8> bands;
    for (int b = 0; b < 8; ++b)
    {
        const auto name = "EQ " + juce::String (b + 1) + " ";
        const auto id = [b] (const char* suffix) { return eqBandParamID (b, suffix); };
        auto& p = bands[(size_t) b];
        p.on = boolParam (id ("on"), name + "On", bandOn[b], 1);
        p.type = choiceParam (id ("type"), name + "Type", eqTypeChoices, bandType[b], 1);
        p.chan = choiceParam (id ("chan"), name + "Channel", channelChoices, 0, 1);
        p.freq = floatParam (id ("freq"), name + "Freq", geometricSkewRange (20.0f, 20000.0f), bandFreq[b], frequencyText, 1);
        p.gain = floatParam (id ("gain"), name + "Gain", linearRange (-18.0f, 18.0f, 0.01f), 0.0f, decibelText, 1);
        // A Q of 1 sits at mid travel; interval 0 means no snapping.
        p.q = floatParam (id ("q"), name + "Q", centredSkewRange (0.1f, 18.0f, 1.0f, 0.0f), bandQ[b], twoDecimalText, 1);
        // The dynamic-band controls came later than the rest of the band.
        p.dyn = boolParam (id ("dyn"), name + "Dynamic", false, 2);
        p.thresh = floatParam (id ("thresh"), name + "Dyn Threshold", linearRange (-70.0f, 0.0f, 0.1f), -30.0f, decibelText, 2);
        p.range = floatParam (id ("range"), name + "Dyn Range", linearRange (-12.0f, 12.0f, 0.1f), -4.0f, decibelText, 2);
    }
    return bands;
}

std::array<DynBandParams, 3> makeDynBandParams()
{
    std::array<DynBandParams, 3> bands;
    for (int b = 0; b < 3; ++b)
    {
        const auto name = "Dyn " + juce::String (b + 1) + " ";
        const auto id = [b] (const char* suffix) { return dynBandParamID (b, suffix); };
        auto& p = bands[(size_t) b];
        p.thresh = floatParam (id ("thresh"), name + "Threshold", linearRange (-60.0f, 0.0f, 0.1f), -18.0f, decibelText, 1);
        p.ratio = floatParam (id ("ratio"), name + "Ratio", centredSkewRange (1.0f, 20.0f, 3.0f, 0.1f), 2.0f, ratioText, 1);
        // The centre sets the feel of the control, not its default: 15 ms is at mid travel while
        // the band starts at 20 ms.
        p.attack = floatParam (id ("attack"), name + "Attack", centredSkewRange (0.1f, 200.0f, 15.0f, 0.1f), 20.0f, millisecondText, 1);
        p.release = floatParam (id ("release"), name + "Release", centredSkewRange (10.0f, 2000.0f, 200.0f, 1.0f), 150.0f, millisecondText, 1);
        p.gain = floatParam (id ("gain"), name + "Makeup", linearRange (-12.0f, 12.0f, 0.1f), 0.0f, decibelText, 1);
    }
    return bands;
}

std::array<ExcBandParams, 3> makeExcBandParams()
{
    // Band 1 Tube, band 2 Tape, band 3 Warm with a little air.
    static constexpr int excMode[3] = { 1, 2, 0 };
    static constexpr float excAmount[3] = { 0.0f, 0.0f, 20.0f };

    std::array<ExcBandParams, 3> bands;
    for (int b = 0; b < 3; ++b)
    {
        const auto name = "Exc " + juce::String (b + 1) + " ";
        auto& p = bands[(size_t) b];
        p.amount = floatParam (excBandParamID (b, "amount"), name + "Amount", linearRange (0.0f, 100.0f, 0.1f), excAmount[b], percentText, 1);
        p.mode = choiceParam (excBandParamID (b, "mode"), name + "Mode", exciterModeChoices, excMode[b], 1);
    }
    return bands;
}

std::array<ParamDecl, 3> makeImgWidthParams()
{
    std::array<ParamDecl, 3> widths;
    for (int b = 0; b < 3; ++b)
        widths[(size_t) b] = floatParam (imgBandWidthParamID (b), "Img " + juce::String (b + 1) + " Width",
                                         linearRange (-100.0f, 100.0f, 0.1f), 0.0f, percentText, 1);
    return widths;
}

std::array<TrBandParams, 3> makeTrBandParams()
{
    std::array<TrBandParams, 3> bands;
    for (int b = 0; b < 3; ++b)
    {
        const auto name = "Transients " + juce::String (b + 1) + " ";
        auto& p = bands[(size_t) b];
        p.attack = floatParam (trBandParamID (b, "attack"), name + "Attack", linearRange (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText, 2);
        p.sustain = floatParam (trBandParamID (b, "sustain"), name + "Sustain", linearRange (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText, 2);
    }
    return bands;
}

//==============================================================================
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamDecl& d)
{
    const juce::ParameterID id { d.id, d.versionHint };
    switch (d.kind)
    {
        case ParamDecl::Kind::toggle:
            // The declaration holds a toggle's default as 0 or 1 in a float; 0.5 separates the
            // two.
            return std::make_unique<BoolParameter> (id, d.name, d.defaultValue > 0.5f);
        case ParamDecl::Kind::choice:
            // jassert does nothing in release builds, so a choice declaration built by hand must
            // set choices before it gets here. choiceParam fills it in.
            jassert (d.choices != nullptr);
            return std::make_unique<ChoiceParameter> (id, d.name, *d.choices, (int) d.defaultValue);
        case ParamDecl::Kind::number:
        default:
            return std::make_unique<FloatParameter> (id, d.name, d.range, d.defaultValue, d.text);
    }
}

// The order of the add calls is a contract with hosts that address parameters by index. The first
// four calls take indexes 0 to 16, so "eq1_on" is 17 and, at nine parameters per band, "eq2_on" is
// 26. Inserting a parameter or a band anywhere but at the end shifts all later indexes.
ParameterLayout createParameterLayout()
{
    ParameterLayout layout;
    const auto add = [&layout] (std::initializer_list<const ParamDecl*> decls) {
        for (const auto* d : decls)
            layout.add (makeParameter (*d));
    };

    add ({ &Param::inputGain, &Param::outputGain });
    add ({ &Param::eqOn, &Param::dynOn, &Param::excOn, &Param::imgOn, &Param::maxOn, &Param::leOn, &Param::clipOn });
    add ({ &Param::leFreq, &Param::lePunch, &Param::leSustain, &Param::leSub, &Param::leHarm });
    add ({ &Param::clipDrive, &Param::clipCeiling, &Param::clipSoft });
    for (const auto& b : eqBandParams)
        add ({ &b.on, &b.type, &b.chan, &b.freq, &b.gain, &b.q, &b.dyn, &b.thresh, &b.range });

    add ({ &Param::dynXover1, &Param::dynXover2, &Param::dynKnee, &Param::dynMix });
    for (const auto& b : dynBandParams)
        add ({ &b.thresh, &b.ratio, &b.attack, &b.release, &b.gain });

    add ({ &Param::excXover1, &Param::excXover2, &Param::excMix });
    for (const auto& b : excBandParams)
        add ({ &b.amount, &b.mode });

    add ({ &Param::imgXover1, &Param::imgXover2 });
    for (const auto& w : imgWidthParams)
        add ({ &w });
    add ({ &Param::imgMonoOn, &Param::imgMonoFreq });

    add ({ &Param::maxThreshold, &Param::maxCeiling, &Param::maxRelease, &Param::maxMode, &Param::maxTruepeak });
    add ({ &Param::ditherOn, &Param::ditherBits, &Param::ditherShape });
    // The channel selectors, like maxLink and maxQuality after them, stand apart from their
    // modules' other controls. Moving them next to those would renumber the parameters in between.
    add ({ &Param::leChan, &Param::dynChan, &Param::excChan, &Param::clipChan });
    add ({ &Param::maxLink, &Param::maxQuality });
    add ({ &Param::matchOn, &Param::matchAmount, &Param::matchSmooth, &Param::matchChan });
    add ({ &Param::resOn, &Param::resAmount, &Param::resSens, &Param::resFocus, &Param::resSpeed, &Param::resLo,
           &Param::resHi, &Param::resChan });

    add ({ &Param::trOn, &Param::trXover1, &Param::trXover2, &Param::trChan });
    for (const auto& b : trBandParams)
        add ({ &b.attack, &b.sustain });

    add ({ &Param::tapeOn, &Param::tapeDrive, &Param::tapeSpeed, &Param::tapeBump, &Param::tapeHigh, &Param::tapeMix,
           &Param::tapeChan });
    add ({ &Param::vcOn, &Param::vcMode, &Param::vcThresh, &Param::vcRatio, &Param::vcAttack, &Param::vcRelease,
           &Param::vcMakeup, &Param::vcMix, &Param::vcHpf, &Param::vcChan });
    return layout;
}
} // namespace kaldra
