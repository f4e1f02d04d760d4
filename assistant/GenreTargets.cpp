/*
 * Keeps the table of built-in mastering targets and turns a target index into a full target, a
 * label, a description or a tonal curve. An index inside the table reads that row; any other
 * index, negative ones included, means the captured reference, and the label, description and
 * curve lookups have a fallback for when nothing has been captured. The table is built once and
 * then only read, whereas the captured curve can be replaced by a state load, so it is copied
 * under links.stateLock.
 */
#include "assistant/GenreTargets.h"
#include "assistant/Assistant.h"
#include "engine/AnalysisRing.h"
#include "engine/LoudnessMeter.h"
#include "engine/MatchEqModule.h"
#include "engine/ParameterValues.h"

namespace kaldra
{
const std::vector<GenreTarget>& getGenreTargets()
{
    // Built on the first call and kept until the program ends, so references into it stay valid;
    // C++ makes this initialisation thread-safe. The number of rows must stay equal to
    // capturedReferenceTargetIndex (10): an eleventh row would take over the index that stands for
    // the captured reference.
    static const std::vector<GenreTarget> targets = [] {
        // The arguments are positional and mostly floats, so two swapped values still compile;
        // check a new row against this parameter order.
        auto make = [] (const char* name, const char* bpm, const char* description, float lufs, float mono,
                        std::array<float, 10> curve, float clipDepth, float clipSoft, float punch, float sustain,
                        float harmonics, float midWidth, float highWidth, float ratio, float air, bool vinyl) {
            GenreTarget t;
            t.name = name;
            t.bpmRange = bpm;
            t.description = description;
            t.targetLufs = lufs;
            // Shared by all rows, which is why it is not a parameter of make.
            t.ceilingDbtp = -1.0f;
            t.monoBelowHz = mono;
            // In each row the sixth value is 0 and the other nine are levels relative to it.
            t.tonalCurve = curve;
            t.clipDepth = clipDepth;
            t.clipSoftness = clipSoft;
            t.lowEndPunch = punch;
            t.lowEndSustain = sustain;
            t.lowEndHarmonics = harmonics;
            t.midWidth = midWidth;
            t.highWidth = highWidth;
            t.dynamicsRatio = ratio;
            t.exciterAir = air;
            t.forVinyl = vinyl;
            return t;
        };
        return std::vector<GenreTarget> {
            make ("Peak-Time / Berlin", "128-135 BPM", "Dark, driving club techno. Loud but punchy, tight mono low end, kick owns the sub.",
                  -8.0f, 120.0f, { 4, 7, 5, 2, 0.5f, 0, -2, -4.5f, -8, -14 }, 2, 30, 20, -10, 10, 5, 10, 1.5f, 10, false),
            make ("Hard / Industrial", "140-160 BPM", "Distorted kicks and industrial energy. The hottest level, more clipping, extra kick bite.",
                  -7.0f, 130.0f, { 3, 7, 5, 3, 1, 0, -1.5f, -3.5f, -7, -13 }, 3, 15, 30, -15, 20, 0, 10, 2.0f, 15, false),
            make ("Hypnotic / Raw Groove", "128-135 BPM", "Rolling, repetitive and long-form. Keeps more groove dynamics than peak-time.",
                  -9.0f, 120.0f, { 4, 7, 5, 2, 0.5f, 0, -2, -4.5f, -8.5f, -15 }, 1.5f, 40, 15, 0, 5, 5, 12, 1.4f, 0, false),
            make ("Melodic Techno", "120-130 BPM", "Melodies, chords and atmospheres. A little more sub weight and a wider top end.",
                  -9.0f, 110.0f, { 5, 7, 4.5f, 2, 0.5f, 0, -1.5f, -3.5f, -7, -12.5f }, 1, 50, 10, 10, 5, 8, 20, 1.4f, 10, false),
            make ("Minimal", "120-130 BPM", "Few elements, detail in small variations. Crisp, dynamic, very tight kick.",
                  -10.0f, 120.0f, { 3, 6, 4, 1.5f, 0.5f, 0, -1.5f, -3.5f, -7, -13 }, 1, 50, 25, -20, 5, 5, 10, 1.3f, 5, false),
            make ("Dub Techno", "115-128 BPM", "Deep chords, delay and reverb space. Warm, wide, dynamic, no clipping.",
                  -11.0f, 100.0f, { 4, 6.5f, 5, 2.5f, 1, 0, -2.5f, -5.5f, -10, -17 }, 0, 60, 0, 15, 0, 10, 20, 1.25f, 0, false),
            make ("Acid Techno", "130-145 BPM", "TB-303 lines over a pounding kick. Controls resonant mids, keeps the squelch upfront.",
                  -8.0f, 120.0f, { 3, 6.5f, 5, 2, 0.5f, 0, -1.5f, -4, -8, -14 }, 2, 30, 20, -10, 10, 5, 10, 1.6f, 0, false),
            make ("Detroit / Machine Funk", "125-135 BPM", "Soulful synths and drum machines. Warm and musical, moderate loudness.",
                  -10.0f, 120.0f, { 3, 5.5f, 4.5f, 2, 1, 0, -1.5f, -4, -7.5f, -13 }, 1, 50, 10, 0, 10, 8, 12, 1.4f, 15, false),
            make ("Vinyl Pre-Master", "any", "For the cutting engineer: mono below 150 Hz, no clipping, rumble filtered, calm top end.",
                  -11.0f, 150.0f, { 4, 7, 5, 2, 0.5f, 0, -2, -4.5f, -8.5f, -15 }, 0, 60, 0, 0, 0, 0, 5, 1.4f, 0, true),
            make ("Streaming Version", "any", "Same balance, mastered to -14 LUFS so Spotify / Apple / YouTube do not turn it down.",
                  -14.0f, 120.0f, { 4, 7, 5, 2, 0.5f, 0, -2, -4.5f, -8, -14 }, 0.5f, 50, 15, 0, 10, 5, 10, 1.4f, 5, false),
        };
    }();
    return targets;
}

//==============================================================================
GenreTarget Assistant::getAssistantTarget() const
{
    const auto& targets = getGenreTargets();
    // Loaded once, so the index that is checked is also the one used even if another thread
    // changes the target in between.
    const int index = assistantTarget.load();
    // The unsigned cast covers both ends with one comparison: -1 becomes a huge number and fails
    // it just as 10 does.
    if ((unsigned) index < (unsigned) targets.size())
        return targets[(size_t) index];

    // A capture supplies only loudness and curve. Fields not overwritten below, such as widths,
    // punch, ratio and ceiling, keep the values of the first row.
    auto t = targets[0];
    t.name = "Captured reference";
    const juce::ScopedLock lock (links.stateLock); // a state load may replace the curve meanwhile
    t.targetLufs = capturedReferenceLufs.load();
    std::copy (std::begin (capturedReferenceCurve), std::end (capturedReferenceCurve), t.tonalCurve.begin());
    // Louder references get more clipping: -11 LUFS or quieter gives 0, -8 LUFS gives 2.25, and -7
    // LUFS or louder gives the maximum of 3.
    t.clipDepth = juce::jlimit (0.0f, 3.0f, (t.targetLufs + 11.0f) * 0.75f);
    return t;
}

juce::String Assistant::getTargetLabel (int index) const
{
    const auto& targets = getGenreTargets();
    // The cast to int drops decimals, which loses nothing while the table holds whole LUFS values;
    // a row at -8.5 would be shown as -8. The captured loudness below is measured, so it keeps one
    // decimal.
    if ((unsigned) index < (unsigned) targets.size())
        return targets[(size_t) index].name + "  " + juce::String ((int) targets[(size_t) index].targetLufs) + " LUFS";
    if (hasCapturedReference)
        return "Captured reference  " + juce::String (capturedReferenceLufs.load(), 1) + " LUFS";
    return "Captured reference (none yet)";
}

juce::String Assistant::getTargetDescription (int index) const
{
    const auto& targets = getGenreTargets();
    if ((unsigned) index < (unsigned) targets.size())
        return targets[(size_t) index].bpmRange + "  |  " + targets[(size_t) index].description;
    // Without a capture the text tells the user how to make one, so this entry can be shown before
    // it is usable.
    if (hasCapturedReference)
        return "Matches the loudness and tonal balance of the reference track you captured.";
    return "Play a finished commercial techno track through the plugin and press Capture Ref first.";
}

std::array<float, 10> Assistant::getTargetCurve (int index) const
{
    const auto& targets = getGenreTargets();
    if ((unsigned) index < (unsigned) targets.size())
        return targets[(size_t) index].tonalCurve;
    if (hasCapturedReference)
    {
        // Copied into a local array so the lock is held just for the copy and the caller gets
        // values that a later state load cannot change.
        std::array<float, 10> curve {};
        const juce::ScopedLock lock (links.stateLock);
        std::copy (std::begin (capturedReferenceCurve), std::end (capturedReferenceCurve), curve.begin());
        return curve;
    }
    // With nothing captured the caller still gets a usable curve, that of the first row.
    return targets[0].tonalCurve;
}
} // namespace kaldra
