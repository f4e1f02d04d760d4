/*
 * Declares the plug-in's parameters once and gives hosts, modules and text entry the same
 * description of them. A ParamDecl holds a parameter's ID, range, default and text function; the
 * constants in Param and the per-band arrays are such declarations, ParamID gives short access to
 * their IDs, and createParameterLayout turns them into parameter objects. Those objects are the
 * three guarded subclasses at the end, which keep the framework's behaviour but refuse non-finite
 * values. The constants are initialised at load time in the order written, so something that uses
 * another constant's contents has to stand below it.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <optional>

namespace kaldra
{
//==============================================================================
/** Choice lists; the item index is the parameter's plain value. */
inline const juce::StringArray eqTypeChoices { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch" };
// Hosts record a choice as a normalised position, so even appending an item changes what is
// recorded. With three items index 1 is at 0.5; with four, 0.5 is 1.5 steps and rounds to index 2.
inline const juce::StringArray channelChoices { "Stereo", "Mid", "Side" };
// makeExcBandParams picks its defaults from this list by index: 1, 2 and 0 for the three bands.
inline const juce::StringArray exciterModeChoices { "Warm", "Tube", "Tape", "Retro" };
inline const juce::StringArray maximizerModeChoices { "Clean", "Punch", "Loud", "Transparent", "Smooth", "Aggressive" };
/** Index 1 is 24 bit and index 2 is 20 bit: saved projects rely on this order. */
inline const juce::StringArray ditherBitsChoices { "16 bit", "24 bit", "20 bit" };
inline const juce::StringArray ditherShapeChoices { "Flat (TPDF)", "Noise shaped" };
inline const juce::StringArray truePeakQualityChoices { "4x", "8x", "16x" };
// The default of Param::tapeSpeed is index 1, "15 ips", so inserting an item before it would
// change the default.
inline const juce::StringArray tapeSpeedChoices { "7.5 ips", "15 ips", "30 ips" };
inline const juce::StringArray vintageModelChoices { "Glue", "Opto", "Vari-Mu" };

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
/** Interval 0, with the geometric mean of start and end at mid travel. */
juce::NormalisableRange<float> geometricSkewRange (float start, float end);
/** centre at mid travel. */
juce::NormalisableRange<float> centredSkewRange (float start, float end, float centre, float interval);
/** Even travel in steps of interval. */
juce::NormalisableRange<float> linearRange (float start, float end, float interval);

//==============================================================================
/** One automatable parameter, declared once: the layout builds the host's parameter from it, and a
    module binds through it, so a missing parameter reads as the same default the host shows. */
struct ParamDecl
{
    // Selects the parameter class in makeParameter and tells which of the optional fields below
    // count.
    enum class Kind
    {
        number,
        toggle,
        choice
    };

    /** The parameter's identity towards hosts and saved projects: never change one. */
    juce::String id;
    juce::String name;
    Kind kind = Kind::number;
    /** Numbers only. */
    juce::NormalisableRange<float> range;
    /** Plain value: 0 or 1 for a toggle, the item index for a choice. */
    float defaultValue = 0.0f;
    /** Numbers only. */
    ValueToText text = nullptr;
    /** Choices only. */
    const juce::StringArray* choices = nullptr;
    /** 1 for the first release's parameters, 2 for those added later. */
    int versionHint = 1;
};

// These three builders fill the fields that belong to their kind and leave the others at their
// defaults. They check nothing: a default outside the range or past the end of the list is stored
// as given.
ParamDecl floatParam (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                      float defaultValue, ValueToText text, int versionHint);
ParamDecl boolParam (const juce::String& id, const juce::String& name, bool defaultValue, int versionHint);
// choices is kept by address, so pass one of the lists above or another object that lives as long
// as the declaration.
ParamDecl choiceParam (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                       int defaultIndex, int versionHint);

/** The parameters that exist once; the per-band ones follow below. */
namespace Param
{
    // An inline constant is one object shared by all source files, so its address and its ID
    // string are the same everywhere. A global in another header or source file that reads these
    // must be initialised after them.
    inline const ParamDecl inputGain = floatParam ("input_gain", "Input Gain", linearRange (-24.0f, 24.0f, 0.1f), 0.0f, decibelText, 1);
    inline const ParamDecl outputGain = floatParam ("output_gain", "Output Gain", linearRange (-24.0f, 24.0f, 0.1f), 0.0f, decibelText, 1);

    // Of the module switches, only the EQ and the maximizer start on.
    inline const ParamDecl eqOn = boolParam ("eq_on", "EQ On", true, 1);
    inline const ParamDecl dynOn = boolParam ("dyn_on", "Dynamics On", false, 1);
    inline const ParamDecl excOn = boolParam ("exc_on", "Exciter On", false, 1);
    inline const ParamDecl imgOn = boolParam ("img_on", "Imager On", false, 1);
    inline const ParamDecl maxOn = boolParam ("max_on", "Maximizer On", true, 1);
    inline const ParamDecl leOn = boolParam ("le_on", "Low End On", false, 1);
    inline const ParamDecl clipOn = boolParam ("clip_on", "Clipper On", false, 1);

    // The geometric range puts about 122 Hz, the square root of 60 times 250, at mid travel, close
    // to the default.
    inline const ParamDecl leFreq = floatParam ("le_freq", "Low End Freq", geometricSkewRange (60.0f, 250.0f), 120.0f, frequencyText, 1);
    // Signed text goes with a range that has 0 in the middle; leHarm below starts at 0 and uses
    // the plain percent text.
    inline const ParamDecl lePunch = floatParam ("le_punch", "Low End Punch", linearRange (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText, 1);
    inline const ParamDecl leSustain = floatParam ("le_sustain", "Low End Sustain", linearRange (-100.0f, 100.0f, 0.1f), 0.0f, signedPercentText, 1);
    inline const ParamDecl leSub = floatParam ("le_sub", "Low End Sub", linearRange (-6.0f, 6.0f, 0.01f), 0.0f, decibelText, 1);
    inline const ParamDecl leHarm = floatParam ("le_harm", "Low End Harmonics", linearRange (0.0f, 100.0f, 0.1f), 0.0f, percentText, 1);

    inline const ParamDecl clipDrive = floatParam ("clip_drive", "Clip Drive", linearRange (0.0f, 12.0f, 0.01f), 0.0f, decibelText, 1);
    // The ceiling may go above 0 dB, up to +3, and starts at +1.
    inline const ParamDecl clipCeiling = floatParam ("clip_ceiling", "Clip Ceiling", linearRange (-6.0f, 3.0f, 0.01f), 1.0f, decibelText, 1);
    inline const ParamDecl clipSoft = floatParam ("clip_soft", "Clip Softness", linearRange (0.0f, 100.0f, 0.1f), 30.0f, percentText, 1);

    // The two crossover ranges overlap between 500 and 2000 Hz, and nothing in the declarations
    // keeps the first below the second: 1800 and 600 are both legal. Code that uses the pair has
    // to cope with either order. The exciter, imager and transient crossovers share these ranges.
    inline const ParamDecl dynXover1 = floatParam ("dyn_xover1", "Dyn Crossover 1", geometricSkewRange (40.0f, 2000.0f), 150.0f, frequencyText, 1);
    inline const ParamDecl dynXover2 = floatParam ("dyn_xover2", "Dyn Crossover 2", geometricSkewRange (500.0f, 16000.0f), 4000.0f, frequencyText, 1);
    inline const ParamDecl dynKnee = floatParam ("dyn_knee", "Dyn Knee", linearRange (0.0f, 24.0f, 0.1f), 6.0f, decibelText, 1);
    // The step of 1 gives whole percents, so a plain value of 49.6 is snapped to 50.
    inline const ParamDecl dynMix = floatParam ("dyn_mix", "Dyn Mix", linearRange (0.0f, 100.0f, 1.0f), 100.0f, percentText, 1);

    inline const ParamDecl excXover1 = floatParam ("exc_xover1", "Exc Crossover 1", geometricSkewRange (40.0f, 2000.0f), 200.0f, frequencyText, 1);
    inline const ParamDecl excXover2 = floatParam ("exc_xover2", "Exc Crossover 2", geometricSkewRange (500.0f, 16000.0f), 5000.0f, frequencyText, 1);
    inline const ParamDecl excMix = floatParam ("exc_mix", "Exc Mix", linearRange (0.0f, 100.0f, 1.0f), 100.0f, percentText, 1);

    inline const ParamDecl imgXover1 = floatParam ("img_xover1", "Img Crossover 1", geometricSkewRange (40.0f, 2000.0f), 200.0f, frequencyText, 1);
    inline const ParamDecl imgXover2 = floatParam ("img_xover2", "Img Crossover 2", geometricSkewRange (500.0f, 16000.0f), 5000.0f, frequencyText, 1);
    inline const ParamDecl imgMonoOn = boolParam ("img_mono_on", "Mono Bass On", false, 1);
    inline const ParamDecl imgMonoFreq = floatParam ("img_mono_freq", "Mono Bass Freq", geometricSkewRange (40.0f, 400.0f), 120.0f, frequencyText, 1);

    inline const ParamDecl maxThreshold = floatParam ("max_threshold", "Max Threshold", linearRange (-24.0f, 0.0f, 0.1f), 0.0f, decibelText, 1);
    inline const ParamDecl maxCeiling = floatParam ("max_ceiling", "Max Ceiling", linearRange (-6.0f, 0.0f, 0.01f), -1.0f, decibelText, 1);
    // The centre equals the default, so the control starts at mid travel. Without the skew, 100 ms
    // would sit at about a tenth of the way.
    inline const ParamDecl maxRelease = floatParam ("max_release", "Max Release", centredSkewRange (1.0f, 1000.0f, 100.0f, 0.1f), 100.0f, millisecondText, 1);
    inline const ParamDecl maxMode = choiceParam ("max_mode", "Max Mode", maximizerModeChoices, 0, 1);
    inline const ParamDecl maxTruepeak = boolParam ("max_truepeak", "True Peak", true, 1);

    inline const ParamDecl ditherOn = boolParam ("dither_on", "Dither On", false, 1);
    inline const ParamDecl ditherBits = choiceParam ("dither_bits", "Dither Bits", ditherBitsChoices, 0, 1);
    // Carries version hint 2 although its two neighbours have 1. The hint belongs to the single
    // parameter, not to its group.
    inline const ParamDecl ditherShape = choiceParam ("dither_shape", "Dither Shape", ditherShapeChoices, 0, 2);

    // Index 0, "Stereo", is the default of all the channel selectors here and in the EQ bands.
    inline const ParamDecl leChan = choiceParam ("le_chan", "Low End Channel", channelChoices, 0, 2);
    inline const ParamDecl dynChan = choiceParam ("dyn_chan", "Dyn Channel", channelChoices, 0, 2);
    inline const ParamDecl excChan = choiceParam ("exc_chan", "Exc Channel", channelChoices, 0, 2);
    inline const ParamDecl clipChan = choiceParam ("clip_chan", "Clip Channel", channelChoices, 0, 2);

    // 100 is both the default and the top of the range.
    inline const ParamDecl maxLink = floatParam ("max_link", "Max Stereo Link", linearRange (0.0f, 100.0f, 1.0f), 100.0f, percentText, 2);
    inline const ParamDecl maxQuality = choiceParam ("max_quality", "Max True Peak Quality", truePeakQualityChoices, 0, 2);

    inline const ParamDecl matchOn = boolParam ("match_on", "Match EQ On", false, 2);
    inline const ParamDecl matchAmount = floatParam ("match_amount", "Match Amount", linearRange (0.0f, 100.0f, 1.0f), 70.0f, percentText, 2);
    inline const ParamDecl matchSmooth = floatParam ("match_smooth", "Match Smoothing", linearRange (0.0f, 100.0f, 1.0f), 50.0f, percentText, 2);
    inline const ParamDecl matchChan = choiceParam ("match_chan", "Match Channel", channelChoices, 0, 2);

    inline const ParamDecl resOn = boolParam ("res_on", "Resonance On", false, 2);
    inline const ParamDecl resAmount = floatParam ("res_amount", "Resonance Amount", linearRange (0.0f, 100.0f, 0.1f), 50.0f, percentText, 2);
    inline const ParamDecl resSens = floatParam ("res_sens", "Resonance Sensitivity", linearRange (0.0f, 100.0f, 0.1f), 50.0f, percentText, 2);
    inline const ParamDecl resFocus = floatParam ("res_focus", "Resonance Focus", linearRange (0.0f, 100.0f, 0.1f), 50.0f, percentText, 2);
    inline const ParamDecl resSpeed = floatParam ("res_speed", "Resonance Speed", linearRange (0.0f, 100.0f, 0.1f), 50.0f, percentText, 2);
    // resLo and resHi have the same full range, so a user can set the lower limit above the upper
    // one; only the defaults, 200 and 12000 Hz, are in order.
    inline const ParamDecl resLo = floatParam ("res_lo", "Resonance From", geometricSkewRange (20.0f, 20000.0f), 200.0f, frequencyText, 2);
    inline const ParamDecl resHi = floatParam ("res_hi", "Resonance To", geometricSkewRange (20.0f, 20000.0f), 12000.0f, frequencyText, 2);
    inline const ParamDecl resChan = choiceParam ("res_chan", "Resonance Channel", channelChoices, 0, 2);

    inline const ParamDecl trOn = boolParam ("tr_on", "Transients On", false, 2);
    inline const ParamDecl trXover1 = floatParam ("tr_xover1", "Transients Crossover 1", geometricSkewRange (40.0f, 2000.0f), 150.0f, frequencyText, 2);
    inline const ParamDecl trXover2 = floatParam ("tr_xover2", "Transients Crossover 2", geometricSkewRange (500.0f, 16000.0f), 4000.0f, frequencyText, 2);
    inline const ParamDecl trChan = choiceParam ("tr_chan", "Transients Channel", channelChoices, 0, 2);

    inline const ParamDecl tapeOn = boolParam ("tape_on", "Tape On", false, 2);
    inline const ParamDecl tapeDrive = floatParam ("tape_drive", "Tape Drive", linearRange (0.0f, 100.0f, 0.1f), 30.0f, percentText, 2);
    inline const ParamDecl tapeSpeed = choiceParam ("tape_speed", "Tape Speed", tapeSpeedChoices, 1, 2);
    inline const ParamDecl tapeBump = floatParam ("tape_bump", "Tape Low Bump", linearRange (0.0f, 100.0f, 0.1f), 40.0f, percentText, 2);
    inline const ParamDecl tapeHigh = floatParam ("tape_high", "Tape High Softening", linearRange (0.0f, 100.0f, 0.1f), 40.0f, percentText, 2);
    inline const ParamDecl tapeMix = floatParam ("tape_mix", "Tape Mix", linearRange (0.0f, 100.0f, 1.0f), 100.0f, percentText, 2);
    inline const ParamDecl tapeChan = choiceParam ("tape_chan", "Tape Channel", channelChoices, 0, 2);

    inline const ParamDecl vcOn = boolParam ("vc_on", "Vintage Comp On", false, 2);
    inline const ParamDecl vcMode = choiceParam ("vc_mode", "Vintage Comp Model", vintageModelChoices, 0, 2);
    inline const ParamDecl vcThresh = floatParam ("vc_thresh", "Vintage Comp Threshold", linearRange (-50.0f, 0.0f, 0.1f), -18.0f, decibelText, 2);
    // Steps are counted from the start of the range, not from 0: 1.2, 1.3 and so on. A start that
    // is not a whole number of steps would therefore shift all legal values.
    inline const ParamDecl vcRatio = floatParam ("vc_ratio", "Vintage Comp Ratio", centredSkewRange (1.2f, 10.0f, 3.0f, 0.1f), 2.0f, ratioText, 2);
    // The lowest attack is 0.3 ms, and 10 ms is both the centre and the default.
    inline const ParamDecl vcAttack = floatParam ("vc_attack", "Vintage Comp Attack", centredSkewRange (0.3f, 100.0f, 10.0f, 0.1f), 10.0f, millisecondText, 2);
    inline const ParamDecl vcRelease = floatParam ("vc_release", "Vintage Comp Release", centredSkewRange (50.0f, 2000.0f, 300.0f, 1.0f), 300.0f, millisecondText, 2);
    inline const ParamDecl vcMakeup = floatParam ("vc_makeup", "Vintage Comp Makeup", linearRange (-6.0f, 12.0f, 0.1f), 0.0f, decibelText, 2);
    inline const ParamDecl vcMix = floatParam ("vc_mix", "Vintage Comp Mix", linearRange (0.0f, 100.0f, 1.0f), 100.0f, percentText, 2);
    // Mid travel is about 77 Hz, the square root of 20 times 300; the default of 90 Hz lies
    // slightly above it.
    inline const ParamDecl vcHpf = floatParam ("vc_hpf", "Vintage Comp Sidechain HP", geometricSkewRange (20.0f, 300.0f), 90.0f, frequencyText, 2);
    inline const ParamDecl vcChan = choiceParam ("vc_chan", "Vintage Comp Channel", channelChoices, 0, 2);
} // namespace Param

/** The fixed IDs by name, for code that only needs to find a parameter. */
namespace ParamID
{
    // These are references into the declarations, so an ID is spelled in one place only. They must
    // stay below Param, whose members they bind to, and a new entry in Param needs its own line
    // here if code is to find it by this route.
    inline const juce::String& inputGain = Param::inputGain.id;
    inline const juce::String& outputGain = Param::outputGain.id;

    inline const juce::String& eqOn = Param::eqOn.id;
    inline const juce::String& dynOn = Param::dynOn.id;
    inline const juce::String& excOn = Param::excOn.id;
    inline const juce::String& imgOn = Param::imgOn.id;
    inline const juce::String& maxOn = Param::maxOn.id;
    inline const juce::String& leOn = Param::leOn.id;
    inline const juce::String& clipOn = Param::clipOn.id;

    inline const juce::String& leFreq = Param::leFreq.id;
    inline const juce::String& lePunch = Param::lePunch.id;
    inline const juce::String& leSustain = Param::leSustain.id;
    inline const juce::String& leSub = Param::leSub.id;
    inline const juce::String& leHarm = Param::leHarm.id;

    inline const juce::String& clipDrive = Param::clipDrive.id;
    inline const juce::String& clipCeiling = Param::clipCeiling.id;
    inline const juce::String& clipSoft = Param::clipSoft.id;

    inline const juce::String& dynXover1 = Param::dynXover1.id;
    inline const juce::String& dynXover2 = Param::dynXover2.id;
    inline const juce::String& dynKnee = Param::dynKnee.id;
    inline const juce::String& dynMix = Param::dynMix.id;

    inline const juce::String& excXover1 = Param::excXover1.id;
    inline const juce::String& excXover2 = Param::excXover2.id;
    inline const juce::String& excMix = Param::excMix.id;

    inline const juce::String& imgXover1 = Param::imgXover1.id;
    inline const juce::String& imgXover2 = Param::imgXover2.id;
    inline const juce::String& imgMonoOn = Param::imgMonoOn.id;
    inline const juce::String& imgMonoFreq = Param::imgMonoFreq.id;

    inline const juce::String& maxThreshold = Param::maxThreshold.id;
    inline const juce::String& maxCeiling = Param::maxCeiling.id;
    inline const juce::String& maxRelease = Param::maxRelease.id;
    inline const juce::String& maxMode = Param::maxMode.id;
    inline const juce::String& maxTruepeak = Param::maxTruepeak.id;

    inline const juce::String& ditherOn = Param::ditherOn.id;
    inline const juce::String& ditherBits = Param::ditherBits.id;
    inline const juce::String& ditherShape = Param::ditherShape.id;

    inline const juce::String& leChan = Param::leChan.id;
    inline const juce::String& dynChan = Param::dynChan.id;
    inline const juce::String& excChan = Param::excChan.id;
    inline const juce::String& clipChan = Param::clipChan.id;

    inline const juce::String& maxLink = Param::maxLink.id;
    inline const juce::String& maxQuality = Param::maxQuality.id;

    inline const juce::String& matchOn = Param::matchOn.id;
    inline const juce::String& matchAmount = Param::matchAmount.id;
    inline const juce::String& matchSmooth = Param::matchSmooth.id;
    inline const juce::String& matchChan = Param::matchChan.id;

    inline const juce::String& resOn = Param::resOn.id;
    inline const juce::String& resAmount = Param::resAmount.id;
    inline const juce::String& resSens = Param::resSens.id;
    inline const juce::String& resFocus = Param::resFocus.id;
    inline const juce::String& resSpeed = Param::resSpeed.id;
    inline const juce::String& resLo = Param::resLo.id;
    inline const juce::String& resHi = Param::resHi.id;
    inline const juce::String& resChan = Param::resChan.id;

    inline const juce::String& trOn = Param::trOn.id;
    inline const juce::String& trXover1 = Param::trXover1.id;
    inline const juce::String& trXover2 = Param::trXover2.id;
    inline const juce::String& trChan = Param::trChan.id;

    inline const juce::String& tapeOn = Param::tapeOn.id;
    inline const juce::String& tapeDrive = Param::tapeDrive.id;
    inline const juce::String& tapeSpeed = Param::tapeSpeed.id;
    inline const juce::String& tapeBump = Param::tapeBump.id;
    inline const juce::String& tapeHigh = Param::tapeHigh.id;
    inline const juce::String& tapeMix = Param::tapeMix.id;
    inline const juce::String& tapeChan = Param::tapeChan.id;

    inline const juce::String& vcOn = Param::vcOn.id;
    inline const juce::String& vcMode = Param::vcMode.id;
    inline const juce::String& vcThresh = Param::vcThresh.id;
    inline const juce::String& vcRatio = Param::vcRatio.id;
    inline const juce::String& vcAttack = Param::vcAttack.id;
    inline const juce::String& vcRelease = Param::vcRelease.id;
    inline const juce::String& vcMakeup = Param::vcMakeup.id;
    inline const juce::String& vcMix = Param::vcMix.id;
    inline const juce::String& vcHpf = Param::vcHpf.id;
    inline const juce::String& vcChan = Param::vcChan.id;
} // namespace ParamID

//==============================================================================
/** Per-band IDs; the caller counts bands from 0, the ID from 1 ("eq1_freq"). */
juce::String eqBandParamID (int band, const juce::String& suffix);
// The functions add 1 to the band and do not check it, so the caller keeps it inside the matching
// array: dynBandParamID (0, "ratio") gives "dyn1_ratio".
juce::String dynBandParamID (int band, const juce::String& suffix);
juce::String excBandParamID (int band, const juce::String& suffix);
juce::String imgBandWidthParamID (int band);
juce::String trBandParamID (int band, const juce::String& suffix);

//==============================================================================
/** One EQ band's parameters. */
struct EqBandParams
{
    // The order of members here does not set the host order. makeEqBandParams assigns them by
    // name, and createParameterLayout lists them explicitly, so a new member has to be added in
    // both places.
    ParamDecl on, type, chan, freq, gain, q, dyn, thresh, range;
};
/** One compressor band's parameters. */
struct DynBandParams
{
    ParamDecl thresh, ratio, attack, release, gain;
};
/** One exciter band's parameters. */
struct ExcBandParams
{
    ParamDecl amount, mode;
};
/** One transient band's parameters. */
struct TrBandParams
{
    ParamDecl attack, sustain;
};

/** The per-band parameters, indexed by the band from 0. */
std::array<EqBandParams, 8> makeEqBandParams();
// The builders return complete declarations by value and keep no state. Their results differ from
// band to band only in names, IDs and the defaults taken from small tables.
std::array<DynBandParams, 3> makeDynBandParams();
std::array<ExcBandParams, 3> makeExcBandParams();
std::array<ParamDecl, 3> makeImgWidthParams();
std::array<TrBandParams, 3> makeTrBandParams();

// Built at load time by functions in the source file. They refer to the choice lists, so these
// arrays belong below the lists. createParameterLayout walks them from band 0 up, which makes the
// position in the array part of the host index.
inline const std::array<EqBandParams, 8> eqBandParams = makeEqBandParams();
inline const std::array<DynBandParams, 3> dynBandParams = makeDynBandParams();
inline const std::array<ExcBandParams, 3> excBandParams = makeExcBandParams();
inline const std::array<ParamDecl, 3> imgWidthParams = makeImgWidthParams();
inline const std::array<TrBandParams, 3> trBandParams = makeTrBandParams();

//==============================================================================
/** The framework's float parameter, except that a non-finite normalised value is ignored and typed text is
    read in the units its value text prints; text it cannot read leaves the value as it was. */
class FloatParameter : public juce::AudioParameterFloat
{
public:
    // valueToText serves twice: the framework calls it to print the value, and valueFromText uses
    // it to recognise typed units. A new text function with a unit therefore also needs an entry
    // in unitsOf.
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
    // Private as in the framework's class, yet reached by hosts through the virtual call on the
    // base. Converts through exactRange, so sending the parameter its own current position leaves
    // the plain value untouched.
    void setValue (float newValue) override;
    // Returns a normalised value and does not set anything; the caller applies it.
    float getValueForText (const juce::String& text) const override;
    // The inverse conversion behind exactRange. It depends on the value currently held, so the
    // same position can give a slightly different plain value after the parameter has changed.
    float plainValueAt (float proportion) const noexcept;

    ValueToText format;
    // Its functions refer back to this object, and it wraps the framework's range member, which
    // stays the source of the actual limits, step and skew.
    juce::NormalisableRange<float> exactRange;
};

/** The framework's bool parameter; ignores non-finite values and unreadable text. */
class BoolParameter : public juce::AudioParameterBool
{
public:
    // Needs no range of its own: the stored value is the normalised value, so there is no
    // conversion that could hide a NaN before setValue tests it.
    BoolParameter (const juce::ParameterID& id, const juce::String& displayName, bool defaultValue);

private:
    void setValue (float newValue) override;
    // Understands on, yes and true, their opposites, and bare numbers, in any case of letters.
    // Returns 0 or 1, also when it falls back to the current state.
    float getValueForText (const juce::String& text) const override;
};

/** The framework's choice parameter; ignores non-finite values and text that names no item (any case). */
class ChoiceParameter : public juce::AudioParameterChoice
{
public:
    // Builds guardedRange from the framework's choices member, so the range follows the length of
    // choiceList. The list needs at least two items, because an index is normalised by dividing by
    // the last index.
    ChoiceParameter (const juce::ParameterID& id, const juce::String& displayName, const juce::StringArray& choiceList,
                     int defaultIndex);

    // Conversions made through the framework's base class ask for this range. A NaN thus passes
    // through snapping and scaling unchanged and reaches setValue, which ignores it, instead of
    // silently selecting the first item.
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guardedRange; }

private:
    void setValue (float newValue) override;
    // Matches item names only. A typed index such as "2" is no match unless an item has that name,
    // and the current item is then returned.
    float getValueForText (const juce::String& text) const override;

    // Unlike the float parameter's range, its functions capture nothing and work only from the
    // limits they are handed.
    juce::NormalisableRange<float> guardedRange;
};

//==============================================================================
using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** The guarded framework parameter a declaration describes. */
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamDecl& decl);

/** The processor's 177 automatable parameters in host index order. */
ParameterLayout createParameterLayout();
} // namespace kaldra
