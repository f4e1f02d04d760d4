// The built VST3 module as a host drives it through the plug-in interfaces alone, cutting its calls
// anywhere: at one sample, at odd sizes, at automation points, and past the size it announced.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Vst3RawHost.h"

using namespace orvane_raw_vst3;

namespace
{
using Stereo = std::array<std::vector<float>, 2>;
using Values = std::vector<std::pair<const char*, double>>; // parameter title, normalised value

constexpr double rate = 48000.0;
constexpr int length = 48000, moveAt = 24000;
constexpr int longestCall = 10000;

const char* const switchTitles[] = { "EQ On", "Dynamics On", "Exciter On", "Imager On",
                                     "Maximizer On", "Low End On", "Clipper On", "Match EQ On",
                                     "Resonance On", "Transients On", "Tape On", "Vintage Comp On" };

/** Every switch off but the named ones, then the given values. */
Values with (std::vector<const char*> on, Values values)
{
    Values all;
    for (auto* title : switchTitles)
    {
        bool isOn = false;
        for (auto* o : on)
            isOn = isOn || std::string (o) == title;
        all.push_back ({ title, isOn ? 1.0 : 0.0 });
    }
    all.insert (all.end(), values.begin(), values.end());
    return all;
}

struct Setting
{
    const char* name;
    Values start, moves;
};

const std::vector<Setting>& settings()
{
    // Normalised positions of linear ranges: Clip Drive 0 to 12 dB, Clip Ceiling -6 to +3 dB, Max
    // Threshold -24 to 0 dB, Tape Drive and Exc 1 Amount 0 to 100 %, the gains -24 to +24 dB.
    static const std::vector<Setting> table {
        { "clipper", with ({ "Clipper On" }, { { "Clip Drive", 0.75 }, { "Clip Ceiling", 1.0 / 3.0 } }), { { "Clip Drive", 0.25 } } },
        { "limiter", with ({ "Maximizer On" }, { { "Max Threshold", 0.625 } }), { { "Max Threshold", 0.875 } } },
        { "tape", with ({ "Tape On" }, { { "Tape Drive", 0.8 } }), { { "Tape Drive", 0.2 } } },
        { "exciter", with ({ "Exciter On" }, { { "Exc 1 Amount", 0.6 } }), { { "Exc 1 Amount", 0.1 } } },
        { "all on", with ({ switchTitles, switchTitles + 12 }, { { "Clip Drive", 0.5 }, { "Max Threshold", 0.75 }, { "Tape Drive", 0.6 } }), { { "Input Gain", 21.0 / 48.0 }, { "Output Gain", 22.0 / 48.0 }, { "Max Threshold", 22.0 / 24.0 } } },
    };
    return table;
}

struct Pattern
{
    const char* name;
    int announced;
    std::function<int (int)> size; // size of call number k
};

Stereo programme()
{
    Stereo in;
    std::uint32_t noise = 12345;
    for (auto& channel : in)
        channel.resize ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate, twoPi = 6.283185307179586;
        const double tones = 0.5 * std::sin (twoPi * 55.0 * t) + 0.3 * std::sin (twoPi * 1234.5 * t) + 0.1 * std::sin (twoPi * 9876.0 * t);
        for (auto& channel : in)
        {
            noise = noise * 1664525u + 1013904223u;
            channel[(size_t) i] = (float) (0.6 * tones + 0.1 * ((double) (noise >> 8) / 8388608.0 - 1.0));
        }
    }
    return in;
}

bool queue (Instance& instance, const Values& values)
{
    for (auto [title, value] : values)
    {
        const auto id = instance.parameterId (std::u16string (title, title + std::char_traits<char>::length (title)));
        if (id < 0 || ! instance.inputChanges.add ((Vst::ParamID) id, 0, value))
        {
            ADD_FAILURE() << "cannot queue " << title;
            return false;
        }
    }
    return true;
}

/** One call of n samples from pos, after the caller has queued its changes. */
bool playCall (Instance& instance, const Stereo& in, Stereo& out, int pos, int n)
{
    std::copy (in[0].begin() + pos, in[0].begin() + pos + n, instance.left());
    std::copy (in[1].begin() + pos, in[1].begin() + pos + n, instance.right());
    if (! instance.process (n))
    {
        ADD_FAILURE() << "call of " << n << " at " << pos << " refused";
        return false;
    }
    std::copy (instance.outLeft(), instance.outLeft() + n, out[0].begin() + pos);
    std::copy (instance.outRight(), instance.outRight() + n, out[1].begin() + pos);
    return true;
}

/** The programme through a new instance, the setting in the first call's changes and the moves in
    the call that starts at moveAt. */
Stereo render (const Module& module, const Setting& setting, const Pattern& pattern, const Stereo& in)
{
    Stereo out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    Instance instance (module, rate, pattern.announced, longestCall);
    if (! instance.isReady())
    {
        ADD_FAILURE() << "the instance did not start";
        return out;
    }
    int pos = 0, call = 0;
    while (pos < length)
    {
        int n = std::min (std::max (1, pattern.size (call)), length - pos);
        if (pos < moveAt)
            n = std::min (n, moveAt - pos); // the host cuts its call at the automation point
        instance.prepareCall();
        if ((call == 0 && ! queue (instance, setting.start)) || (pos == moveAt && ! queue (instance, setting.moves)))
            return out;
        if (! playCall (instance, in, out, pos, n))
            return out;
        pos += n;
        ++call;
    }
    return out;
}

int countMismatches (const Stereo& got, const Stereo& want, int from, int to, const std::string& what)
{
    int mismatches = 0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            if (got[ch][(size_t) i] != want[ch][(size_t) i] && mismatches++ < 3)
                ADD_FAILURE() << what << ": ch " << ch << " sample " << i << ": " << got[ch][(size_t) i] << " against " << want[ch][(size_t) i];
    return mismatches;
}

/** What a host does to change the rate or the block: stop, set up again, start. */
bool setUpAgain (Instance& instance, double newRate, int newBlock)
{
    instance.processor->setProcessing (false);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, newBlock, newRate };
    const bool ok = instance.component->setActive (false) == kResultOk && instance.processor->setupProcessing (setup) == kResultOk
                 && instance.component->setActive (true) == kResultOk;
    instance.processor->setProcessing (true);
    return ok;
}

/** The programme from its start through an instance already set up, in calls of the given size. */
Stereo play (Instance& instance, const Stereo& in, int calls)
{
    Stereo out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    for (int pos = 0; pos < length;)
    {
        const int n = std::min (calls, length - pos);
        instance.prepareCall();
        if (! playCall (instance, in, out, pos, n))
            return out;
        pos += n;
    }
    return out;
}

float peak (const Stereo& s, int from)
{
    float p = 0.0f;
    for (const auto& channel : s)
        for (size_t i = (size_t) from; i < channel.size(); ++i)
            p = std::max (p, std::abs (channel[i]));
    return p;
}
} // namespace

TEST (Vst3BlockSize, CallSizesChangeNothing)
{
    // The reference: calls of 512 after announcing 4096. The other patterns must give it bit for
    // bit, the glides of the controls moved in the first call and halfway through included; calls
    // longer than announced are played in pieces, and nothing is written past the wrapper's buffers.
    const Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    const auto in = programme();
    const std::vector<Pattern> patterns {
        { "512", 4096, [] (int) { return 512; } },
        { "1", 4096, [] (int) { return 1; } },
        { "3", 4096, [] (int) { return 3; } },
        { "31", 4096, [] (int) { return 31; } },
        { "32 announced as 32", 32, [] (int) { return 32; } },
        { "4096", 4096, [] (int) { return 4096; } },
        { "changing every call", 4096, [] (int k) { return 1 + (k * 37 + 11) % 700; } },
        { "4096 announced as 64", 64, [] (int) { return 4096; } },
        { "10000 announced as 512", 512, [] (int) { return longestCall; } },
    };
    for (const auto& setting : settings())
    {
        const auto reference = render (module, setting, patterns.front(), in);
        ASSERT_GT (peak (reference, moveAt), 0.05f) << setting.name;
        for (size_t k = 1; k < patterns.size(); ++k)
        {
            const auto out = render (module, setting, patterns[k], in);
            const std::string what = std::string (setting.name) + ", calls of " + patterns[k].name;
            EXPECT_EQ (countMismatches (out, reference, 0, length, what), 0) << what;
        }
    }
}

TEST (Vst3BlockSize, SetUpAgainLeavesNothingOfWhatPlayedBefore)
{
    // A host stops, sets up another rate or another block and starts again. What played before
    // must leave nothing behind: the output is that of an instance that never played, given the
    // same state and the same set-up, bit for bit; calls longer than the new block are cut to it.
    const Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    const auto in = programme();
    const auto& allOn = settings().back();
    struct Case
    {
        const char* name;
        double firstRate, secondRate;
        int firstBlock, secondBlock, calls;
    };
    const Case cases[] = {
        { "44.1 kHz to 96 kHz", 44100.0, 96000.0, 512, 512, 512 },
        { "96 kHz to 44.1 kHz", 96000.0, 44100.0, 512, 512, 512 },
        { "block 4096 down to 64, calls of 512", 48000.0, 48000.0, 4096, 64, 512 },
        { "block 32 up to 1024", 48000.0, 48000.0, 32, 1024, 1024 },
    };
    for (const auto& c : cases)
    {
        Instance used (module, c.firstRate, c.firstBlock, longestCall);
        ASSERT_TRUE (used.isReady()) << c.name;
        used.prepareCall();
        ASSERT_TRUE (queue (used, allOn.start));
        play (used, in, c.firstBlock);
        VectorStream saved;
        ASSERT_EQ (used.component->getState (&saved), kResultOk);
        ASSERT_TRUE (setUpAgain (used, c.secondRate, c.secondBlock)) << c.name;
        const auto again = play (used, in, c.calls);

        Instance unused (module, c.secondRate, c.secondBlock, longestCall);
        ASSERT_TRUE (unused.isReady()) << c.name;
        unused.processor->setProcessing (false);
        ASSERT_EQ (unused.component->setActive (false), kResultOk);
        saved.position = 0;
        ASSERT_EQ (unused.component->setState (&saved), kResultOk) << c.name;
        ASSERT_TRUE (setUpAgain (unused, c.secondRate, c.secondBlock)) << c.name;
        const auto expected = play (unused, in, std::min (c.calls, c.secondBlock));

        EXPECT_GT (peak (expected, length / 2), 0.05f) << c.name;
        EXPECT_EQ (countMismatches (again, expected, 0, length, c.name), 0) << c.name;
    }
}
