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

    const float bassGain = juce::jlimit (-4.0f, 4.0f, -0.6f * bass);
    const float lowMidGain = juce::jlimit (-2.5f, 2.5f, -0.5f * lowMids);
    const float presenceGain = juce::jlimit (-2.5f, 2.5f, -0.5f * presence);
    const float airGain = juce::jlimit (-4.0f, target.forVinyl ? 1.0f : 4.0f, -0.6f * air);
    const float subGain = juce::jlimit (-3.0f, 3.0f, -0.5f * sub);
    const bool dullTop = air < -2.0f && ! target.forVinyl;
    const float exciterAmount = juce::jlimit (0.0f, 40.0f, target.exciterAir + (dullTop ? 10.0f : 0.0f));
    const float lowCut = fixed.lowCutHz;

    auto set = [this] (const juce::String& id, float v) { setPlainParameterValue (links.parameters, id, v); };
    set ("eq_on", 1);
    set ("eq1_on", 1); set ("eq1_type", 3); set ("eq1_freq", lowCut); set ("eq1_q", 0.71f);
    set ("eq2_on", 1); set ("eq2_type", 1); set ("eq2_freq", 90); set ("eq2_q", 0.71f); set ("eq2_gain", bassGain);
    set ("eq3_on", 1); set ("eq3_type", 0); set ("eq3_freq", 320); set ("eq3_q", 0.8f); set ("eq3_gain", lowMidGain);
    set ("eq4_gain", 0);
    set ("eq5_on", 1); set ("eq5_type", 0); set ("eq5_freq", 2800); set ("eq5_q", 0.8f); set ("eq5_gain", presenceGain);
    set ("eq6_gain", 0);
    set ("eq7_on", 1); set ("eq7_type", 2); set ("eq7_freq", 10000); set ("eq7_q", 0.71f); set ("eq7_gain", airGain);
    set ("eq8_on", 0);

    assistantReport.clear();
    const juce::String R = assistantTarget < capturedReferenceTargetIndex ? "a typical " + target.name + " master"
                                                                          : juce::String ("your reference track");
    assistantReport.add (bandLine ("Bass (60-125 Hz)", bass, bassGain, R, "Low shelf at 90 Hz"));
    assistantReport.add (bandLine ("Low mids (250-500 Hz)", lowMids, lowMidGain, R, "Bell at 320 Hz"));
    assistantReport.add (bandLine ("Presence (2-4 kHz)", presence, presenceGain, R, "Bell at 2.8 kHz"));
    assistantReport.add (bandLine ("Air (8-16 kHz)", air, airGain, R, "High shelf at 10 kHz"));
    assistantReport.add (bandLine ("Sub (around 30 Hz)", sub, subGain, R, "Low End sub level"));
    assistantReport.add ("Rumble: low cut at " + juce::String ((int) lowCut) + " Hz removes energy below what speakers can play.");

    set ("le_on", 1); set ("le_freq", 120);
    set ("le_punch", target.lowEndPunch); set ("le_sustain", target.lowEndSustain); set ("le_harm", target.lowEndHarmonics);
    set ("le_sub", subGain);
    set ("dyn_on", 1); set ("dyn_knee", 10); set ("dyn_mix", 100); set ("dyn_xover1", 150); set ("dyn_xover2", 4000);
    const float offsets[3] = { -2.0f, -4.0f, -10.0f };
    for (int b = 0; b < 3; ++b)
    {
        const juce::String prefix = "dyn" + juce::String (b + 1) + "_";
        set (prefix + "thresh", juce::jlimit (-60.0f, 0.0f, T + offsets[b]));
        set (prefix + "ratio", b == 1 ? target.dynamicsRatio : juce::jmax (target.dynamicsRatio - 0.1f, 1.0f));
        set (prefix + "attack", targetCompressorAttackMs[(size_t) b]);
        set (prefix + "release", targetCompressorReleaseMs[(size_t) b]);
        set (prefix + "gain", 0);
    }
    set ("exc_on", exciterAmount > 0.0f ? 1.0f : 0.0f);
    set ("exc1_amount", 0); set ("exc2_amount", 0); set ("exc3_amount", exciterAmount); set ("exc3_mode", 0);
    set ("img_on", 1);
    set ("img1_width", 0); set ("img2_width", target.midWidth); set ("img3_width", target.highWidth);
    set ("img_mono_on", 1); set ("img_mono_freq", target.monoBelowHz);
    set ("clip_on", target.clipDepth > 0.0f ? 1.0f : 0.0f);
    set ("clip_drive", 0); set ("clip_soft", target.clipSoftness);
    set ("clip_ceiling", fixed.clipCeilingDb);

    assistantReport.add ("Dynamics: thresholds sit just under your track's level (" + oneDecimal (T)
                         + " LUFS), so the compressor only catches peaks. The low band has a slower attack to keep the kick's punch.");
    if (exciterAmount > 0.0f)
        assistantReport.add ("Exciter: " + juce::String (juce::roundToInt (exciterAmount)) + "% on the highs"
                             + (dullTop ? " (extra, because the top end was dull)." : "."));
    assistantReport.add ("Stereo: everything below " + juce::String (juce::roundToInt (target.monoBelowHz))
                         + " Hz is mono so the kick and bass hit hard on club systems"
                         + (target.forVinyl ? " and cut cleanly to vinyl." : "."));

    set ("max_on", 1);
    set ("max_ceiling", target.ceilingDbtp);
    set ("max_truepeak", 1);
    set ("max_mode", 0);
    set ("max_release", fixed.limiterReleaseMs);
    set ("max_threshold", juce::jlimit (-24.0f, 0.0f, (T - target.targetLufs) * 1.1f));

    sourceLufs = T;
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
    const float Th = plainParameterValue (links.parameters, "max_threshold");

    float slope = 0.8f;
    if (loudnessPass > 0 && std::abs (Th - previousThreshold) > 0.05f)
        slope = juce::jlimit (0.15f, 1.0f, (M - previousLufs) / (previousThreshold - Th));
    previousThreshold = Th;
    previousLufs = M;

    const float newThreshold = juce::jlimit (-24.0f, 0.0f, Th - (G - M) / slope);
    setPlainParameterValue (links.parameters, "max_threshold", newThreshold);

    // The threshold stops at 0 dB, so a track louder than the goal can end above it. A threshold
    // that has just reached 0 dB is measured there once more before the output takes the rest.
    const bool thresholdAtTop = newThreshold >= -0.05f;
    const bool firstPassAtTop = thresholdAtTop && Th < -0.05f && M - G > outputStepMargin;
    bool carryOn = std::abs (G - M) > 0.25f;
    if (carryOn)
    {
        ++loudnessPass;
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
    if (thresholdAtTop && expected - G > outputStepMargin)
    {
        const float before = plainParameterValue (links.parameters, "output_gain");
        setPlainParameterValue (links.parameters, "output_gain", before - (expected - G));
        outputStep = plainParameterValue (links.parameters, "output_gain") - before;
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
