/*
 * Turns what the assistant heard into mastering settings, then trims the result to the target
 * loudness. applyAssistantTarget compares the analysed octaves with the target's curve, writes the
 * processing parameters and refills the report. It leaves the state at fineTuningLoudness, after
 * which the running timer calls runLoudnessPass whenever enough fresh audio has passed. Each pass
 * moves the limiter threshold by the measured loudness error until that error is small or a stop
 * condition holds. The passes share loudnessPass, previousThreshold and previousLufs, so the
 * target has to be applied first.
 */
#include "assistant/Assistant.h"
#include "engine/AnalysisRing.h"
#include "engine/LoudnessMeter.h"
#include "engine/MatchEqModule.h"
#include "engine/ParameterValues.h"
#include "assistant/TargetSettings.h"

#include <cmath>

namespace kaldra
{
namespace
{
    juce::String oneDecimal (float v) { return juce::String (v, 1); }

    // LU above the goal that a master at 0 dB threshold may end before the output is lowered.
    constexpr float outputStepMargin = 0.5f;

    // The gain is the correction chosen from the difference. Under 0.3 dB the text calls the band
    // left alone, although the caller still writes that small gain. It never claims a match closer
    // than 0.5 dB: a difference of 0.2 reads as within 0.5 dB.
    juce::String bandLine (const juce::String& label, float difference, float gain, const juce::String& reference, const juce::String& move)
    {
        if (std::abs (gain) < 0.3f)
            return label + ": within " + oneDecimal (juce::jmax (std::abs (difference), 0.5f)) + " dB of " + reference + ", so left alone.";
        return label + ": your track had " + oneDecimal (std::abs (difference)) + " dB " + (difference > 0.0f ? "more" : "less")
             + " than " + reference + ". " + move + " " + (gain > 0.0f ? "+" : "") + oneDecimal (gain) + " dB.";
    }
} // namespace

void Assistant::applyAssistantTarget()
{
    const auto target = getAssistantTarget();
    const auto fixed = settingsFromTarget (target);
    const float T = links.inputMeter.integratedLufs.load();
    const auto track = groupIntoOctaves (analyser.getBandLevels());

    float r[10], d[10];
    for (int k = 0; k < 10; ++k)
        r[k] = track[(size_t) k] - target.tonalCurve[(size_t) k];
    // The average gap of octaves 3 to 6, about 250 Hz to 2 kHz, stands for the playback level.
    // Taking it away leaves only tone: a track 6 dB hotter in every octave gives m = 6 and every d
    // = 0, so no EQ band moves.
    float m = 0.0f;
    m += 0.25f * r[3];
    m += 0.25f * r[4];
    m += 0.25f * r[5];
    m += 0.25f * r[6];
    for (int k = 0; k < 10; ++k)
        d[k] = r[k] - m;

    const float sub = d[0];
    const float bass = (d[1] + d[2]) * 0.5f;
    const float lowMids = (d[3] + d[4]) * 0.5f;
    const float presence = (d[6] + d[7]) * 0.5f;
    const float air = (d[8] + d[9]) * 0.5f;

    // Each move corrects 50 or 60 percent of the gap and is capped: bass 5 dB over gives -3 dB,
    // while 10 dB over would give -6 and stops at -4.
    const float bassGain = juce::jlimit (-4.0f, 4.0f, -0.6f * bass);
    const float lowMidGain = juce::jlimit (-2.5f, 2.5f, -0.5f * lowMids);
    const float presenceGain = juce::jlimit (-2.5f, 2.5f, -0.5f * presence);
    // Vinyl caps the air boost at 1 dB but still allows the full 4 dB cut.
    const float airGain = juce::jlimit (-4.0f, target.forVinyl ? 1.0f : 4.0f, -0.6f * air);
    const float subGain = juce::jlimit (-3.0f, 3.0f, -0.5f * sub);
    const bool dullTop = air < -2.0f && ! target.forVinyl;
    const float exciterAmount = juce::jlimit (0.0f, 40.0f, target.exciterAir + (dullTop ? 10.0f : 0.0f));
    const float lowCut = fixed.lowCutHz;

    auto set = [this] (const ParamDecl& decl, float v) { setPlainParameterValue (links.parameters, decl.id, v); };
    const auto& eqBand = eqBandParams;
    set (Param::eqOn, 1);
    set (eqBand[0].on, 1);
    set (eqBand[0].type, 3);
    set (eqBand[0].freq, lowCut);
    set (eqBand[0].q, 0.71f);
    set (eqBand[1].on, 1);
    set (eqBand[1].type, 1);
    set (eqBand[1].freq, 90);
    set (eqBand[1].q, 0.71f);
    set (eqBand[1].gain, bassGain);
    set (eqBand[2].on, 1);
    set (eqBand[2].type, 0);
    set (eqBand[2].freq, 320);
    set (eqBand[2].q, 0.8f);
    set (eqBand[2].gain, lowMidGain);
    // Bands 3 and 5 play no part in the match. Only their gain goes back to 0; their switch, type
    // and frequency stay as they were.
    set (eqBand[3].gain, 0);
    set (eqBand[4].on, 1);
    set (eqBand[4].type, 0);
    set (eqBand[4].freq, 2800);
    set (eqBand[4].q, 0.8f);
    set (eqBand[4].gain, presenceGain);
    set (eqBand[5].gain, 0);
    set (eqBand[6].on, 1);
    set (eqBand[6].type, 2);
    set (eqBand[6].freq, 10000);
    set (eqBand[6].q, 0.71f);
    set (eqBand[6].gain, airGain);
    set (eqBand[7].on, 0);

    assistantReport.clear();
    const juce::String R = assistantTarget < capturedReferenceTargetIndex ? "a typical " + target.name + " master"
                                                                          : juce::String ("your reference track");
    assistantReport.add (bandLine ("Bass (60-125 Hz)", bass, bassGain, R, "Low shelf at 90 Hz"));
    assistantReport.add (bandLine ("Low mids (250-500 Hz)", lowMids, lowMidGain, R, "Bell at 320 Hz"));
    assistantReport.add (bandLine ("Presence (2-4 kHz)", presence, presenceGain, R, "Bell at 2.8 kHz"));
    assistantReport.add (bandLine ("Air (8-16 kHz)", air, airGain, R, "High shelf at 10 kHz"));
    assistantReport.add (bandLine ("Sub (around 30 Hz)", sub, subGain, R, "Low End sub level"));
    assistantReport.add ("Rumble: low cut at " + juce::String ((int) lowCut) + " Hz removes energy below what speakers can play.");

    set (Param::leOn, 1);
    set (Param::leFreq, 120);
    set (Param::lePunch, target.lowEndPunch);
    set (Param::leSustain, target.lowEndSustain);
    set (Param::leHarm, target.lowEndHarmonics);
    set (Param::leSub, subGain);
    set (Param::dynOn, 1);
    set (Param::dynKnee, 10);
    set (Param::dynMix, 100);
    set (Param::dynXover1, 150);
    set (Param::dynXover2, 4000);
    const float offsets[3] = { -2.0f, -4.0f, -10.0f };
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = dynBandParams[(size_t) b];
        // Thresholds follow the measured loudness: T = -12 gives -14, -16 and -22 dB for the low,
        // middle and high band. A very low T stops at -60.
        set (band.thresh, juce::jlimit (-60.0f, 0.0f, T + offsets[b]));
        // The outer bands compress a little less than the middle one, but never below 1, where a
        // ratio does nothing: 1.5 becomes 1.4 and 1.05 becomes 1.
        set (band.ratio, b == 1 ? target.dynamicsRatio : juce::jmax (target.dynamicsRatio - 0.1f, 1.0f));
        set (band.attack, targetCompressorAttackMs[(size_t) b]);
        set (band.release, targetCompressorReleaseMs[(size_t) b]);
        set (band.gain, 0);
    }
    set (Param::excOn, exciterAmount > 0.0f ? 1.0f : 0.0f);
    set (excBandParams[0].amount, 0);
    set (excBandParams[1].amount, 0);
    set (excBandParams[2].amount, exciterAmount);
    set (excBandParams[2].mode, 0);
    set (Param::imgOn, 1);
    set (imgWidthParams[0], 0);
    set (imgWidthParams[1], target.midWidth);
    set (imgWidthParams[2], target.highWidth);
    set (Param::imgMonoOn, 1);
    set (Param::imgMonoFreq, target.monoBelowHz);
    set (Param::clipOn, target.clipDepth > 0.0f ? 1.0f : 0.0f);
    set (Param::clipDrive, 0);
    set (Param::clipSoft, target.clipSoftness);
    set (Param::clipCeiling, fixed.clipCeilingDb);

    assistantReport.add ("Dynamics: thresholds sit just under your track's level (" + oneDecimal (T)
                         + " LUFS), so the compressor only catches peaks. The low band has a slower attack to keep the kick's punch.");
    if (exciterAmount > 0.0f)
        assistantReport.add ("Exciter: " + juce::String (juce::roundToInt (exciterAmount)) + "% on the highs"
                             + (dullTop ? " (extra, because the top end was dull)." : "."));
    assistantReport.add ("Stereo: everything below " + juce::String (juce::roundToInt (target.monoBelowHz))
                         + " Hz is mono so the kick and bass hit hard on club systems"
                         + (target.forVinyl ? " and cut cleanly to vinyl." : "."));

    set (Param::maxOn, 1);
    set (Param::maxCeiling, target.ceilingDbtp);
    set (Param::maxTruepeak, 1);
    set (Param::maxMode, 0);
    set (Param::maxRelease, fixed.limiterReleaseMs);
    // First guess for the limiter: T = -14 with a target of -9 gives -5.5 dB. A track already
    // above the target gets 0 dB. The passes refine this from the output meter.
    set (Param::maxThreshold, juce::jlimit (-24.0f, 0.0f, (T - target.targetLufs) * 1.1f));

    sourceLufs = T;
    // The output meter still holds sound from before these settings, so it starts again. The
    // counters restart with it, or the first pass could come too early or be taken for a later
    // one.
    links.outputMeter.resetRequested.store (true);
    loudnessPass = 0;
    loudnessTicks = 0;
    assistantState = AssistantState::fineTuningLoudness;
}

void Assistant::runLoudnessPass()
{
    const auto target = getAssistantTarget();
    const float G = target.targetLufs;
    const float M = links.outputMeter.integratedLufs.load();
    // Read from the parameter, not from previousThreshold, so a change made by hand between passes
    // is taken into account.
    const float Th = plainParameterValue (links.parameters, ParamID::maxThreshold);

    // Slope is how many LU the master gains per dB the threshold drops. The first pass assumes
    // 0.8; later ones measure it, unless the threshold barely moved and the division would blow
    // up. Going from -5.5 to -6.75 dB while -10 rises to -9.4 LUFS gives 0.6 / 1.25 = 0.48. The
    // floor of 0.15 keeps a flat or negative result from causing a huge or reversed step.
    float slope = 0.8f;
    if (loudnessPass > 0 && std::abs (Th - previousThreshold) > 0.05f)
        slope = juce::jlimit (0.15f, 1.0f, (M - previousLufs) / (previousThreshold - Th));
    previousThreshold = Th;
    previousLufs = M;

    // Lowering the threshold raises the loudness, hence the minus: at -5.5 dB and 1 LU short of
    // the goal, a slope of 0.8 gives -5.5 - 1.25 = -6.75 dB.
    const float newThreshold = juce::jlimit (-24.0f, 0.0f, Th - (G - M) / slope);
    setPlainParameterValue (links.parameters, ParamID::maxThreshold, newThreshold);

    // The threshold stops at 0 dB, so a track louder than the goal can end above it. A threshold
    // that has just reached 0 dB is measured there once more before the output takes the rest.
    const bool thresholdAtTop = newThreshold >= -0.05f;
    const bool firstPassAtTop = thresholdAtTop && Th < -0.05f && M - G > outputStepMargin;
    bool carryOn = std::abs (G - M) > 0.25f;
    if (carryOn)
    {
        ++loudnessPass;
        // At most four passes run. They end early when the threshold sits at either end of its
        // range, where another step could not help, except for the one extra measurement at 0 dB.
        carryOn = loudnessPass < 4 && newThreshold > -23.9f && (newThreshold < -0.05f || firstPassAtTop);
    }
    if (carryOn)
    {
        loudnessTicks = 0;
        links.outputMeter.resetRequested.store (true);
        return;
    }

    stopTimer();
    assistantReport.add ("Loudness: limiter threshold " + oneDecimal (newThreshold) + " dB took the track from " + oneDecimal (sourceLufs)
                         + " to " + oneDecimal (M) + " LUFS (target " + oneDecimal (G) + "), peaks held under "
                         + oneDecimal (target.ceilingDbtp) + " dBTP.");

    // What the master reads once the threshold just written has settled.
    const float expected = M + slope * (Th - newThreshold);
    float outputStep = 0.0f;
    // With the threshold at 0 dB, an expected -6 LUFS against a goal of -9 lowers the output gain
    // by 3 dB. An excess of 0.5 LU or less is accepted.
    if (thresholdAtTop && expected - G > outputStepMargin)
    {
        const float before = plainParameterValue (links.parameters, ParamID::outputGain);
        setPlainParameterValue (links.parameters, ParamID::outputGain, before - (expected - G));
        // Read back so that the report and the reached value use the change the parameter now
        // holds, not the one asked for.
        outputStep = plainParameterValue (links.parameters, ParamID::outputGain) - before;
        assistantReport.add ("Output " + oneDecimal (outputStep) + " dB: the track was louder than the target.");
    }
    const float reached = expected + outputStep;
    if (G > -10.0f)
        assistantReport.add ("Streaming: services play this about " + oneDecimal (G + 14.0f)
                             + " dB quieter (they aim for around -14 LUFS). Use the streaming preview to hear it.");
    assistantProgress = 1.0f;
    assistantState = AssistantState::done;
    statusText = newThreshold <= -23.9f
                   ? juce::String ("Done, but the target needs more than 24 dB of drive. Raise Input Gain or pick a quieter target.")
                   : target.name + " done. Source " + oneDecimal (sourceLufs) + " LUFS, target " + oneDecimal (G) + " LUFS"
                         + (outputStep < 0.0f ? ", reached " + oneDecimal (reached) + " LUFS with the output " + oneDecimal (outputStep) + " dB" : juce::String())
                         + ". Check the Low End page and fine-tune by ear.";
}
} // namespace kaldra
