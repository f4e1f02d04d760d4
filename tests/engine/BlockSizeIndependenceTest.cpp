/*
 * Renders one second of the same programme through a new processor for each pairing of a setting
 * and a call pattern, and requires the output to match a reference render exactly. A setting says
 * how the processor is configured and which controls move at the midpoint; a pattern says what
 * block size is announced and how the signal is cut. Both meet in renderWithMove, whose buffers
 * countMismatches compares. Configuration comes before prepareToPlay, and the moves land between
 * two calls at the same sample in each render, so only the calling differs.
 */
#include "support/ProcessorHarness.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
struct Move
{
    const char* id;
    float value;
};

/** One module alone at a setting where it works on the programme (or all of them), and a move of its
    main controls halfway through, as an automation lane would make it. */
struct Setting
{
    const char* name;
    std::function<void (KaldraMasterProcessor&)> configure;
    std::vector<Move> moves;
};

// makeTransparent comes first so that the switch and the values set after it have the last word
// over whatever it resets. An empty list just turns the module on.
void alone (KaldraMasterProcessor& p, const char* switchId, std::vector<Move> values)
{
    makeTransparent (p);
    setPlain (p, switchId, 1.0f);
    for (auto& v : values)
        setPlain (p, v.id, v.value);
}

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> table {
        { "eq", [] (auto& p) { alone (p, "eq_on", { { "eq3_gain", 6.0f }, { "eq5_gain", -4.0f }, { "eq4_dyn", 1.0f } }); }, { { "eq3_gain", -3.0f }, { "eq4_freq", 3000.0f } } },
        { "match",
          [] (auto& p) {
              alone (p, "match_on", {});
              float gains[32];
              // The curve has both signs and stays within 4 either way: k is taken as radians, so
              // entries 0, 1 and 5 get 0, about 3.37 and about -3.84.
              for (int k = 0; k < 32; ++k)
                  gains[k] = 4.0f * std::sin ((float) k);
              p.chain.matchEq.publishGains (gains);
          },
          { { "match_amount", 30.0f } } },
        { "resonance", [] (auto& p) { alone (p, "res_on", { { "res_amount", 90.0f }, { "res_sens", 90.0f } }); }, { { "res_amount", 30.0f } } },
        { "low end", [] (auto& p) { alone (p, "le_on", { { "le_punch", 60.0f }, { "le_sub", 4.0f }, { "le_harm", 50.0f } }); }, { { "le_punch", -40.0f }, { "le_freq", 200.0f } } },
        { "transients", [] (auto& p) { alone (p, "tr_on", { { "tr1_attack", 70.0f }, { "tr2_sustain", -60.0f } }); }, { { "tr1_attack", -50.0f } } },
        { "dynamics",
          [] (auto& p) {
              alone (p, "dyn_on", {});
              for (int b = 1; b <= 3; ++b)
              {
                  setPlain (p, "dyn" + juce::String (b) + "_thresh", -30.0f);
                  setPlain (p, "dyn" + juce::String (b) + "_ratio", 4.0f);
              }
          },
          { { "dyn1_thresh", -10.0f }, { "dyn_xover1", 400.0f } } },
        { "vintage", [] (auto& p) { alone (p, "vc_on", { { "vc_thresh", -30.0f }, { "vc_ratio", 4.0f } }); }, { { "vc_thresh", -10.0f }, { "vc_makeup", 4.0f }, { "vc_mode", 2.0f } } },
        { "tape", [] (auto& p) { alone (p, "tape_on", { { "tape_drive", 80.0f } }); }, { { "tape_drive", 20.0f } } },
        { "exciter", [] (auto& p) { alone (p, "exc_on", { { "exc1_amount", 60.0f }, { "exc2_amount", 60.0f } }); }, { { "exc1_amount", 10.0f }, { "exc_xover1", 500.0f } } },
        { "imager", [] (auto& p) { alone (p, "img_on", { { "img1_width", -50.0f }, { "img3_width", 80.0f }, { "img_mono_on", 1.0f } }); }, { { "img1_width", 50.0f } } },
        { "clipper", [] (auto& p) { alone (p, "clip_on", { { "clip_drive", 9.0f }, { "clip_ceiling", -3.0f } }); }, { { "clip_drive", 3.0f }, { "clip_ceiling", 0.0f } } },
        { "limiter", [] (auto& p) { alone (p, "max_on", { { "max_threshold", -9.0f } }); }, { { "max_threshold", -3.0f }, { "max_ceiling", -3.0f } } },
        { "switched on halfway",
          [] (auto& p) {
              makeTransparent (p);
              // Set ahead of the moves, so the thresholds are already low at the moment the twelve
              // switches are thrown together between two calls.
              for (auto v : { Move { "vc_thresh", -30.0f }, Move { "dyn1_thresh", -30.0f }, Move { "dyn2_thresh", -30.0f } })
                  setPlain (p, v.id, v.value);
          },
          { { "eq_on", 1.0f }, { "dyn_on", 1.0f }, { "exc_on", 1.0f }, { "img_on", 1.0f }, { "clip_on", 1.0f }, { "le_on", 1.0f }, { "match_on", 1.0f }, { "res_on", 1.0f }, { "tr_on", 1.0f }, { "tape_on", 1.0f }, { "vc_on", 1.0f }, { "max_on", 1.0f } } },
        { "all on, choices moved",
          [] (auto& p) {
              // Without makeTransparent, the controls not named here keep the values a new
              // processor has.
              for (auto& id : moduleSwitchIds())
                  setPlain (p, id, 1.0f);
              setPlain (p, "max_threshold", -6.0f);
          },
          { { "max_mode", 2.0f }, { "max_quality", 2.0f }, { "max_release", 10.0f }, { "max_link", 30.0f }, { "max_truepeak", 0.0f }, { "exc1_mode", 3.0f }, { "exc2_amount", 50.0f }, { "exc_mix", 50.0f }, { "eq3_type", 5.0f }, { "eq5_q", 4.0f }, { "dyn_mix", 40.0f }, { "dyn2_attack", 1.0f }, { "tape_speed", 0.0f }, { "tape_mix", 50.0f }, { "vc_mode", 1.0f }, { "img_mono_freq", 300.0f }, { "img2_width", 70.0f }, { "le_chan", 1.0f }, { "clip_chan", 2.0f }, { "res_focus", 90.0f }, { "res_speed", 10.0f }, { "match_amount", 100.0f }, { "tr_xover2", 8000.0f }, { "le_sustain", 50.0f }, { "clip_soft", 80.0f }, { "eq6_dyn", 1.0f }, { "eq6_gain", 6.0f }, { "vc_hpf", 200.0f }, { "tape_bump", 90.0f } } },
        { "all on",
          [] (auto& p) {
              for (auto& id : moduleSwitchIds())
                  setPlain (p, id, 1.0f);
              for (auto v : { Move { "clip_drive", 6.0f }, Move { "max_threshold", -6.0f }, Move { "tape_drive", 60.0f },
                              Move { "vc_thresh", -30.0f }, Move { "dyn1_thresh", -30.0f } })
                  setPlain (p, v.id, v.value);
          },
          { { "input_gain", -3.0f }, { "output_gain", -2.0f }, { "clip_drive", 2.0f }, { "max_threshold", -2.0f } } },
    };
    return table;
}

/** How a host cuts the signal into calls, and the largest call it announced beforehand. */
struct Pattern
{
    const char* name;
    // Goes to prepareToPlay. No pattern in the test asks for more than it announces: the varying
    // one stays within 700 against 4096.
    int announced;
    std::function<int (int)> size; // size of call number k
};

constexpr double rate = 48000.0;
constexpr int length = 48000, moveAt = 24000;

juce::AudioBuffer<float> renderWithMove (const Setting& setting, const Pattern& pattern, const juce::AudioBuffer<float>& input)
{
    KaldraMasterProcessor p;
    setting.configure (p);
    p.prepareToPlay (rate, pattern.announced);
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    int pos = 0, call = 0;
    while (pos < length)
    {
        // Plain equality is enough: the cut below makes one call end exactly at moveAt, and as n
        // is at least 1 the loop meets that position once.
        if (pos == moveAt)
            for (const auto& m : setting.moves)
                setPlain (p, m.id, m.value);
        // The lower bound of 1 keeps the loop advancing, the upper one stops it at the end of the
        // buffer. With calls of 512, 46 of them reach 23552 and the next is cut to 448 at the
        // midpoint; a shortened call still uses up one call number.
        int n = juce::jmin (juce::jmax (1, pattern.size (call++)), length - pos);
        if (pos < moveAt)
            n = juce::jmin (n, moveAt - pos); // the host cuts its call at the automation point
        // The view refers to the channel pointers of out, offset by pos, and copies no samples.
        // processBlock thus replaces the copied input with its result in place, and the caller's
        // input stays intact for the next render.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, n);
        p.processBlock (view, midi);
        pos += n;
    }
    return out;
}

// Counts differing samples over both channels but prints only the first three overall. The counter
// is raised inside the condition, after the inequality, so equal samples leave it alone. With != a
// NaN counts as a mismatch even against another NaN.
int countMismatches (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& want, int from, int to, const std::string& what)
{
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            if (got.getSample (ch, i) != want.getSample (ch, i) && mismatches++ < 3)
                ADD_FAILURE() << what << ": ch " << ch << " sample " << i << ": " << got.getSample (ch, i) << " against "
                              << want.getSample (ch, i);
    return mismatches;
}
} // namespace

TEST (BlockSizeIndependence, EveryModuleGivesTheSameOutputWhateverTheCallSizes)
{
    // The reference is a host calling with 512 samples after announcing 4096. Other call sizes, and
    // a smaller announced size, must give the same output bit for bit: from the first sample on (the
    // signal starts from silence, where tiny filter states live), and through the glides of the moved
    // controls, which follow time and not the calls.
    const auto input = makeProgramme (length, rate, 5, 0.6f);
    // The first entry serves as the reference, so it must stay in front. The second differs from
    // it in the announced size alone. The last runs 12, 49, 86 and so on, and wraps at call 19: 19
    // * 37 + 11 = 714 gives 15 samples.
    const std::vector<Pattern> patterns {
        { "512", 4096, [] (int) { return 512; } },
        { "512 announced as 512", 512, [] (int) { return 512; } },
        { "1", 4096, [] (int) { return 1; } },
        { "3", 4096, [] (int) { return 3; } },
        { "31", 4096, [] (int) { return 31; } },
        { "32 announced as 32", 32, [] (int) { return 32; } },
        { "4096", 4096, [] (int) { return 4096; } },
        { "changing every call", 4096, [] (int k) { return 1 + (k * 37 + 11) % 700; } },
    };
    for (const auto& setting : settings())
    {
        const auto reference = renderWithMove (setting, patterns.front(), input);
        // Two silent renders would match exactly and prove nothing, so the reference must carry
        // signal after the moves. A failure here ends the whole test, not just this setting.
        ASSERT_GT (reference.getMagnitude (0, moveAt, length - moveAt), 0.05f) << setting.name;
        for (size_t k = 1; k < patterns.size(); ++k)
        {
            const auto out = renderWithMove (setting, patterns[k], input);
            const std::string what = std::string (setting.name) + ", calls of " + patterns[k].name;
            EXPECT_EQ (countMismatches (out, reference, 0, length, what), 0) << what;
        }
    }
}
