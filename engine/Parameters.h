#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

namespace kaldra
{
//==============================================================================
/** The fixed parameter IDs. They are the parameters' identity towards hosts and saved projects: never change one. */
namespace ParamID
{
    inline const juce::String inputGain { "input_gain" };
    inline const juce::String outputGain { "output_gain" };

    inline const juce::String eqOn { "eq_on" };
    inline const juce::String dynOn { "dyn_on" };
    inline const juce::String excOn { "exc_on" };
    inline const juce::String imgOn { "img_on" };
    inline const juce::String maxOn { "max_on" };
    inline const juce::String leOn { "le_on" };
    inline const juce::String clipOn { "clip_on" };

    inline const juce::String leFreq { "le_freq" };
    inline const juce::String lePunch { "le_punch" };
    inline const juce::String leSustain { "le_sustain" };
    inline const juce::String leSub { "le_sub" };
    inline const juce::String leHarm { "le_harm" };

    inline const juce::String clipDrive { "clip_drive" };
    inline const juce::String clipCeiling { "clip_ceiling" };
    inline const juce::String clipSoft { "clip_soft" };

    inline const juce::String dynXover1 { "dyn_xover1" };
    inline const juce::String dynXover2 { "dyn_xover2" };
    inline const juce::String dynKnee { "dyn_knee" };
    inline const juce::String dynMix { "dyn_mix" };

    inline const juce::String excXover1 { "exc_xover1" };
    inline const juce::String excXover2 { "exc_xover2" };
    inline const juce::String excMix { "exc_mix" };

    inline const juce::String imgXover1 { "img_xover1" };
    inline const juce::String imgXover2 { "img_xover2" };
    inline const juce::String imgMonoOn { "img_mono_on" };
    inline const juce::String imgMonoFreq { "img_mono_freq" };

    inline const juce::String maxThreshold { "max_threshold" };
    inline const juce::String maxCeiling { "max_ceiling" };
    inline const juce::String maxRelease { "max_release" };
    inline const juce::String maxMode { "max_mode" };
    inline const juce::String maxTruepeak { "max_truepeak" };

    inline const juce::String ditherOn { "dither_on" };
    inline const juce::String ditherBits { "dither_bits" };
    inline const juce::String ditherShape { "dither_shape" };

    inline const juce::String leChan { "le_chan" };
    inline const juce::String dynChan { "dyn_chan" };
    inline const juce::String excChan { "exc_chan" };
    inline const juce::String clipChan { "clip_chan" };

    inline const juce::String maxLink { "max_link" };
    inline const juce::String maxQuality { "max_quality" };

    inline const juce::String matchOn { "match_on" };
    inline const juce::String matchAmount { "match_amount" };
    inline const juce::String matchSmooth { "match_smooth" };
    inline const juce::String matchChan { "match_chan" };

    inline const juce::String resOn { "res_on" };
    inline const juce::String resAmount { "res_amount" };
    inline const juce::String resSens { "res_sens" };
    inline const juce::String resFocus { "res_focus" };
    inline const juce::String resSpeed { "res_speed" };
    inline const juce::String resLo { "res_lo" };
    inline const juce::String resHi { "res_hi" };
    inline const juce::String resChan { "res_chan" };

    inline const juce::String trOn { "tr_on" };
    inline const juce::String trXover1 { "tr_xover1" };
    inline const juce::String trXover2 { "tr_xover2" };
    inline const juce::String trChan { "tr_chan" };

    inline const juce::String tapeOn { "tape_on" };
    inline const juce::String tapeDrive { "tape_drive" };
    inline const juce::String tapeSpeed { "tape_speed" };
    inline const juce::String tapeBump { "tape_bump" };
    inline const juce::String tapeHigh { "tape_high" };
    inline const juce::String tapeMix { "tape_mix" };
    inline const juce::String tapeChan { "tape_chan" };

    inline const juce::String vcOn { "vc_on" };
    inline const juce::String vcMode { "vc_mode" };
    inline const juce::String vcThresh { "vc_thresh" };
    inline const juce::String vcRatio { "vc_ratio" };
    inline const juce::String vcAttack { "vc_attack" };
    inline const juce::String vcRelease { "vc_release" };
    inline const juce::String vcMakeup { "vc_makeup" };
    inline const juce::String vcMix { "vc_mix" };
    inline const juce::String vcHpf { "vc_hpf" };
    inline const juce::String vcChan { "vc_chan" };
} // namespace ParamID

//==============================================================================
/** Choice lists; the item index is the parameter's plain value. */
inline const juce::StringArray eqTypeChoices { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch" };
inline const juce::StringArray channelChoices { "Stereo", "Mid", "Side" };
inline const juce::StringArray exciterModeChoices { "Warm", "Tube", "Tape", "Retro" };
inline const juce::StringArray maximizerModeChoices { "Clean", "Punch", "Loud", "Transparent", "Smooth", "Aggressive" };
/** Index 1 is 24 bit and index 2 is 20 bit: saved projects rely on this order. */
inline const juce::StringArray ditherBitsChoices { "16 bit", "24 bit", "20 bit" };
inline const juce::StringArray ditherShapeChoices { "Flat (TPDF)", "Noise shaped" };
inline const juce::StringArray truePeakQualityChoices { "4x", "8x", "16x" };
inline const juce::StringArray tapeSpeedChoices { "7.5 ips", "15 ips", "30 ips" };
inline const juce::StringArray vintageModelChoices { "Glue", "Opto", "Vari-Mu" };

//==============================================================================
/** Per-band IDs; the caller counts bands from 0, the ID from 1 ("eq1_freq"). */
juce::String eqBandParamID (int band, const juce::String& suffix);
juce::String dynBandParamID (int band, const juce::String& suffix);
juce::String excBandParamID (int band, const juce::String& suffix);
juce::String imgBandWidthParamID (int band);
juce::String trBandParamID (int band, const juce::String& suffix);

//==============================================================================
/** A float parameter's value text; the framework's maximum length is ignored. */
using ValueToText = juce::String (*) (float value, int maximumLength);

/** One decimal and " dB". */
juce::String decibelText (float value, int maximumLength = 0);
/** From 1000 up: kHz with two decimals; below: whole Hz. */
juce::String frequencyText (float value, int maximumLength = 0);
/** Whole percent with "+" above 0. */
juce::String signedPercentText (float value, int maximumLength = 0);
/** Whole percent. */
juce::String percentText (float value, int maximumLength = 0);
/** Two decimals, no unit. */
juce::String twoDecimalText (float value, int maximumLength = 0);
/** One decimal and ":1". */
juce::String ratioText (float value, int maximumLength = 0);
/** Below 10: one decimal; from 10 up: whole ms. */
juce::String millisecondText (float value, int maximumLength = 0);

/** Reads typed text in the units the given format prints (a bare number is in its base unit).
    Returns nothing for text it cannot read and for non-finite numbers. */
std::optional<float> valueFromText (ValueToText format, const juce::String& text);

//==============================================================================
/** The framework's float parameter, except that a non-finite normalised value is ignored and typed text is
    read in the units its value text prints; text it cannot read leaves the value as it was. */
class FloatParameter : public juce::AudioParameterFloat
{
public:
    FloatParameter (const juce::ParameterID& id, const juce::String& displayName, juce::NormalisableRange<float> valueRange,
                    float defaultValue, ValueToText valueToText);

    /** The value-to-text function it was declared with. */
    ValueToText getValueToText() const noexcept { return format; }

    /** The declared range, except that the current plain value is the answer for its own normalised
        position: a plain value keeps every digit through the normalised form that listeners and hosts use. */
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return exactRange; }

    /** Sets a plain value as it stands (clamped to the range and snapped to its step), without the
        detour through the normalised form, and notifies listeners and the host. Used by state loads. */
    void restorePlainValue (float plainValue);

private:
    void setValue (float newValue) override;
    float getValueForText (const juce::String& text) const override;
    float plainValueAt (float proportion) const noexcept;

    ValueToText format;
    juce::NormalisableRange<float> exactRange;
};

/** The framework's bool parameter; ignores non-finite values and unreadable text. */
class BoolParameter : public juce::AudioParameterBool
{
public:
    BoolParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultValue);

private:
    void setValue (float newValue) override;
    float getValueForText (const juce::String& text) const override;
};

/** The framework's choice parameter; ignores non-finite values and text that names no item (any case). */
class ChoiceParameter : public juce::AudioParameterChoice
{
public:
    ChoiceParameter (const juce::ParameterID& id, const juce::String& displayName, const juce::StringArray& choiceList,
                     int defaultIndex);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guardedRange; }

private:
    void setValue (float newValue) override;
    float getValueForText (const juce::String& text) const override;

    juce::NormalisableRange<float> guardedRange;
};

//==============================================================================
/** Interval 0, with the geometric mean of start and end at mid travel. */
juce::NormalisableRange<float> geometricSkewRange (float start, float end);
/** centre at mid travel. */
juce::NormalisableRange<float> centredSkewRange (float start, float end, float centre, float interval);

using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addFloatParameter (ParameterLayout& layout, int versionHint, const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue, ValueToText valueToText);
void addBoolParameter (ParameterLayout& layout, int versionHint, const juce::String& id, const juce::String& name,
                       bool defaultValue);
void addChoiceParameter (ParameterLayout& layout, int versionHint, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex);

/** The processor's 177 automatable parameters in host index order. */
ParameterLayout createParameterLayout();
} // namespace kaldra
