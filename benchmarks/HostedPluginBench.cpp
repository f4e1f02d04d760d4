// The built VST3 bundle timed from two hosts next to the peer true-peak limiter (x42 dpl through
// lilv): the framework's own VST3 hosting, as a framework-built host loads it, and a lean host that
// drives the module through the VST3 interfaces alone (tests/support/Vst3RawHost.h: component and
// controller, ProcessData with a parameter-change list, a playing transport), which is what the
// plug-in itself costs any host. This program never links the product's code. All three run the
// same looped signal at the same rate, interleaved A B C A B C over the repeats, each call timed on
// the thread's CPU clock less the clock's own cost.
// Rows: the default chain and all twelve modules on (switched on through their parameters, the
// match EQ holding a fifteen-band curve that arrives in a saved state, as a session brings it) at
// 44.1, 48, 96 and 192 kHz in blocks of 1, 32 and 512 on the techno-like loop, and the default
// chain on white noise at 48 kHz. Per row: ns per stereo sample (min and median over the
// repeats) of each and the ratios to the peer (r_ framework host, rl_ lean host), per-call CPU
// percentiles, the output sample peaks, and the framework-hosted plug-in's deterministic worst
// call: for each call position in a 2048-sample cycle (a whole number of the resonance tamer's
// hops at every rate) the median over the cycles, and the largest of those medians, also as a
// percentage of the block's duration.
//   build/benchmarks/orvane_hosted_bench [repeats 5-12] [row filter...]
// A row runs when its name ("techno all-on 96000 32") contains any of the filters.
// The peer is Debian's x42-plugins; without it the program says so and exits.
#include "benchmarks/PeerHost.h"
#include "tests/support/Vst3RawHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>
#include <numeric>

namespace
{
using namespace kaldra::bench;

// The twelve module switches, by the names a host shows.
const char* const switchNames[] = { "EQ On", "Low End On", "Dynamics On", "Exciter On", "Imager On", "Clipper On",
                                    "Maximizer On", "Match EQ On", "Resonance On", "Transients On", "Tape On", "Vintage Comp On" };

// The same switches as the saved state names them.
const char* const switchStateIds[] = { "eq_on", "le_on", "dyn_on", "exc_on", "img_on", "clip_on",
                                       "max_on", "match_on", "res_on", "tr_on", "tape_on", "vc_on" };

// The resonance tamer's hop (a quarter of its 2048 to 8192-point frames) divides this at every rate.
constexpr int cycleSamples = 2048;
constexpr int curveBins = 30;
constexpr int matchBells = 15;

enum class Chain
{
    defaults,
    allOn
};

const juce::PluginDescription* pluginDescription()
{
    static juce::OwnedArray<juce::PluginDescription> types = [] {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        format.findAllTypesForFile (found, ORVANE_VST3_BUNDLE_PATH);
        return found;
    }();
    return types.isEmpty() ? nullptr : types[0];
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    const auto* description = pluginDescription();
    if (description == nullptr)
        return {};
    juce::VST3PluginFormat format;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*description, rate, block, error);
    if (plugin == nullptr)
    {
        std::printf ("the plug-in did not load: %s\n", error.toRawUTF8());
        return {};
    }
    plugin->enableAllBuses();
    plugin->setRateAndBufferSizeDetails (rate, block);
    plugin->setNonRealtime (false);
    return plugin;
}

/** Lets the wrapper and the plug-in handle what they posted to the message thread. */
void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool setByName (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
        {
            parameter->setValueNotifyingHost (normalised);
            return true;
        }
    return false;
}

float valueByName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter->getValue();
    return -1.0f;
}

/** A learned reference and a learned track that differ by a square wave four bins up, four down:
    smoothed as the designer smooths it, it stays clear of 0 dB at every bell (a smooth curve
    would cross zero near some bell), so all fifteen bells filter. */
void matchCurves (float (&reference)[curveBins], float (&source)[curveBins])
{
    for (int i = 0; i < curveBins; ++i)
    {
        source[i] = -20.0f - 0.5f * (float) i;
        reference[i] = source[i] + (i % 8 < 4 ? 5.0f : -5.0f);
    }
}

juce::String curveText (const float (&values)[curveBins])
{
    juce::StringArray parts;
    for (float v : values)
        parts.add (juce::String (v, 2));
    return parts.joinIntoString (",");
}

/** Adds the learned match curves to the product's part of a component state: a framework XML
    blob, then whatever the wrapper appends, which is kept as it was. */
bool addMatchCurves (juce::MemoryBlock& inner)
{
    if (inner.getSize() < 9)
        return false;
    auto state = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
    if (state == nullptr)
        return false;

    const size_t ownSize = 9 + juce::ByteOrder::littleEndianInt (static_cast<const char*> (inner.getData()) + 4);
    if (ownSize > inner.getSize())
        return false;
    float reference[curveBins], source[curveBins];
    matchCurves (reference, source);
    state->setAttribute ("matchReference", curveText (reference));
    state->setAttribute ("matchSource", curveText (source));

    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary (*state, rebuilt);
    rebuilt.append (static_cast<const char*> (inner.getData()) + ownSize, inner.getSize() - ownSize);
    inner = std::move (rebuilt);
    return true;
}

/** Adds the learned match curves to the plug-in's saved state and loads it back, as a host
    restoring a session does. The framework's host side nests the component state inside its own
    IComponent element. */
bool loadMatchCurves (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock outer;
    plugin.getStateInformation (outer);
    auto head = juce::AudioProcessor::getXmlFromBinary (outer.getData(), (int) outer.getSize());
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock inner;
    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()) || ! addMatchCurves (inner))
        return false;
    component->deleteAllTextElements();
    component->addTextElement (inner.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*head, outer);
    plugin.setStateInformation (outer.getData(), (int) outer.getSize());
    // The bells are designed on the message thread after a state load.
    runMessageLoop (300);
    return true;
}

/** Runs a few blocks so parameter changes reach the plug-in's processor. */
void processSilence (juce::AudioPluginInstance& plugin, int block, int blocks)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

/** Every module switch to on or off through its parameter; only the match EQ's when matchOnly. */
bool setSwitches (juce::AudioPluginInstance& plugin, bool on, bool matchOnly = false)
{
    bool found = true;
    for (auto* name : switchNames)
        found = setByName (plugin, name, matchOnly ? (juce::String (name) == "Match EQ On" ? 1.0f : 0.0f) : (on ? 1.0f : 0.0f)) && found;
    return found;
}

/** Switches on, then the curves through a saved state; false when any step did not take. */
bool configure (juce::AudioPluginInstance& plugin, Chain chain, double rate, int block)
{
    plugin.prepareToPlay (rate, block);
    if (chain == Chain::defaults)
        return true;
    if (! setSwitches (plugin, true))
        return false;
    processSilence (plugin, block, juce::jmax (4, 2048 / block));
    if (! loadMatchCurves (plugin))
        return false;
    bool allOn = true;
    for (auto* name : switchNames)
        allOn = allOn && valueByName (plugin, name) > 0.5f;
    return allOn;
}

std::u16string titleOf (const char* name) { return std::u16string (name, name + std::strlen (name)); }

/** The lean host's instance set up as configure sets up the framework's: switches as points in the
    parameter-change list of the first calls, as a host's automation brings them, then the curves
    in a saved component state. */
bool configureLean (orvane_raw_vst3::Instance& lean, Chain chain, int block)
{
    if (! lean.isReady())
        return false;
    if (chain == Chain::defaults)
        return true;
    std::vector<Steinberg::Vst::ParamID> ids;
    for (auto* name : switchNames)
    {
        const auto id = lean.parameterId (titleOf (name));
        if (id < 0)
            return false;
        ids.push_back ((Steinberg::Vst::ParamID) id);
    }
    for (int i = 0; i < juce::jmax (4, 2048 / block); ++i)
    {
        lean.prepareCall();
        if (i == 0)
            for (auto id : ids)
                lean.inputChanges.add (id, 0, 1.0);
        std::fill (lean.left(), lean.left() + block, 0.0f);
        std::fill (lean.right(), lean.right() + block, 0.0f);
        if (! lean.process (block))
            return false;
    }

    orvane_raw_vst3::VectorStream saved;
    if (lean.component->getState (&saved) != Steinberg::kResultOk)
        return false;
    juce::MemoryBlock inner (saved.bytes.data(), saved.bytes.size());
    if (! addMatchCurves (inner))
        return false;
    orvane_raw_vst3::VectorStream changed;
    changed.bytes.assign (static_cast<const unsigned char*> (inner.getData()),
                          static_cast<const unsigned char*> (inner.getData()) + inner.getSize());
    if (lean.component->setState (&changed) != Steinberg::kResultOk)
        return false;
    // The plug-in designs the bells on its own message thread after a state load.
    juce::Thread::sleep (300);

    // What the processor holds now, from its own saved state: every switch on and the curves.
    orvane_raw_vst3::VectorStream after;
    if (lean.component->getState (&after) != Steinberg::kResultOk || after.bytes.size() < 9)
        return false;
    auto state = juce::AudioProcessor::getXmlFromBinary (after.bytes.data(), (int) after.bytes.size());
    if (state == nullptr || ! state->hasAttribute ("matchReference"))
        return false;
    int on = 0;
    for (auto* parameter : state->getChildWithTagNameIterator ("PARAM"))
        for (auto* id : switchStateIds)
            if (parameter->getStringAttribute ("id") == id && parameter->getDoubleAttribute ("value") > 0.5)
                ++on;
    return on == (int) std::size (switchStateIds);
}

double rmsOfLast (const std::vector<float>& v, size_t n)
{
    double sum = 0.0;
    for (size_t i = v.size() - n; i < v.size(); ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) n);
}

/** Output level in dB of a sine at each bell's centre through the match EQ alone, the curve
    loaded against none: what the timed all-on rows filter with. */
std::vector<double> matchResponseAtBells (double rate)
{
    constexpr int block = 512;
    auto shaped = loadPlugin (rate, block);
    auto flat = loadPlugin (rate, block);
    if (shaped == nullptr || flat == nullptr)
        return {};
    for (auto* p : { shaped.get(), flat.get() })
    {
        p->prepareToPlay (rate, block);
        setSwitches (*p, false, true);
        processSilence (*p, block, 8);
    }
    if (! loadMatchCurves (*shaped))
        return {};

    std::vector<double> gains;
    const int blocks = (int) (0.5 * rate) / block;
    for (int k = 0; k < matchBells; ++k)
    {
        const double hz = 1000.0 * std::pow (2.0, (2.0 * k - 16.0) / 3.0);
        double rms[2] {};
        for (int side = 0; side < 2; ++side)
        {
            auto& p = side == 0 ? *shaped : *flat;
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            std::vector<float> out;
            out.reserve ((size_t) (blocks * block));
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto s = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * hz * (b * block + i) / rate));
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, s);
                }
                p.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
            rms[side] = rmsOfLast (out, 8192);
        }
        gains.push_back (20.0 * std::log10 (rms[0] / std::max (rms[1], 1e-12)));
    }
    return gains;
}

double percentile (const std::vector<double>& sorted, double fraction)
{
    return sorted[(size_t) std::min ((double) sorted.size() - 1, fraction * (double) sorted.size())];
}

/** For each position in a cycle of calls, the median over the cycles; the largest of those. */
double worstCycleMedian (const std::vector<double>& calls, size_t cycle)
{
    double worst = 0.0;
    std::vector<double> atPosition;
    for (size_t p = 0; p < cycle; ++p)
    {
        atPosition.clear();
        for (size_t j = p; j < calls.size(); j += cycle)
            atPosition.push_back (calls[j]);
        if (atPosition.empty())
            continue;
        std::nth_element (atPosition.begin(), atPosition.begin() + (long) atPosition.size() / 2, atPosition.end());
        worst = std::max (worst, atPosition[atPosition.size() / 2]);
    }
    return worst;
}

struct Row
{
    const char* signalName;
    const StereoLoop* signal;
    Chain chain;
    double rate;
    int block;

    std::string name() const
    {
        return std::string (signalName) + (chain == Chain::allOn ? " all-on " : " default ") + std::to_string ((int) rate) + " "
             + std::to_string (block);
    }
};

/** One row: the plug-in through the framework's host, the plug-in through the lean host and the
    peer, each fresh and settled for a second, then timed in turns. */
void compare (const PeerWorld& peers, const orvane_raw_vst3::Module& module, const Row& row, int repeats, double clockNs)
{
    auto plugin = loadPlugin (row.rate, row.block);
    if (plugin == nullptr || ! configure (*plugin, row.chain, row.rate, row.block))
    {
        std::printf ("%s: the plug-in did not take its settings\n", row.name().c_str());
        return;
    }
    orvane_raw_vst3::Instance lean (module, row.rate, row.block);
    if (! configureLean (lean, row.chain, row.block))
    {
        std::printf ("%s: the plug-in did not take its settings through the lean host\n", row.name().c_str());
        return;
    }
    PeerLimiter peer (peers, row.rate, 0.0f);
    if (! peer.isReady())
    {
        std::printf ("the peer limiter did not start with the expected stereo ports and controls\n");
        return;
    }

    const int block = row.block;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    float pluginPeak = 0.0f, leanPeak = 0.0f, peerPeak = 0.0f;
    bool leanRefused = false;
    TimedSide product (
        *row.signal, block,
        [&] (const StereoLoop& s, size_t& pos, int n) { copyBlock (s, pos, n, buffer.getWritePointer (0), buffer.getWritePointer (1)); },
        [&] {
            pluginPeak = std::max (pluginPeak, blockPeak (buffer.getReadPointer (0), buffer.getReadPointer (1), block));
            midi.clear();
        },
        [&] { plugin->processBlock (buffer, midi); });
    TimedSide direct (
        *row.signal, block, [&] (const StereoLoop& s, size_t& pos, int n) { copyBlock (s, pos, n, lean.left(), lean.right()); },
        [&] {
            leanPeak = std::max (leanPeak, blockPeak (lean.outLeft(), lean.outRight(), block));
            lean.prepareCall();
        },
        [&] { leanRefused = ! lean.process (block) || leanRefused; });
    TimedSide other (
        *row.signal, block, [&] (const StereoLoop& s, size_t& pos, int n) { copyBlock (s, pos, n, peer.left(), peer.right()); },
        [&] {
            peerPeak = std::max (peerPeak, blockPeak (peer.outLeft(), peer.outRight(), block));
            peer.prepareCall();
        },
        [&] { peer.run (block); });

    const int second = (int) row.rate / block * block;
    for (auto* side : { &product, &direct, &other })
    {
        side->runSamples (second, clockNs);
        side->forgetCalls();
    }
    pluginPeak = leanPeak = peerPeak = 0.0f;

    std::vector<double> productNs, leanNs, peerNs;
    for (int r = 0; r < repeats; ++r)
    {
        productNs.push_back (product.runSamples (second, clockNs));
        leanNs.push_back (direct.runSamples (second, clockNs));
        peerNs.push_back (other.runSamples (second, clockNs));
    }
    if (leanRefused)
        std::printf ("%s: the plug-in refused a call from the lean host\n", row.name().c_str());

    const size_t cycle = (size_t) (cycleSamples / std::gcd (cycleSamples, block));
    const double worstNs = worstCycleMedian (product.calls(), cycle);
    auto sorted = [] (std::vector<double> v) {
        std::sort (v.begin(), v.end());
        return v;
    };
    const auto pluginCalls = sorted (product.calls());
    const auto leanCalls = sorted (direct.calls());
    const auto peerCalls = sorted (other.calls());

    const auto a = summarise (productNs);
    const auto l = summarise (leanNs);
    const auto b = summarise (peerNs);
    const double blockNs = 1e9 * block / row.rate;
    std::printf ("%-6s %-7s %6d %5d %9.1f %9.1f %9.1f %9.1f %8.1f %8.1f %6.2f %6.2f %6.2f %6.2f %7.2f %7.2f %7.2f %7.2f "
                 "%7.2f %7.2f %7.2f %7.2f %7.2f %6.1f %6.1f %6.1f %6.1f\n",
                 row.signalName, row.chain == Chain::allOn ? "all-on" : "default", (int) row.rate, block, a.min, a.median, l.min,
                 l.median, b.min, b.median, a.min / b.min, a.median / b.median, l.min / b.min, l.median / b.median,
                 percentile (pluginCalls, 0.5) / 1000.0, percentile (pluginCalls, 0.99) / 1000.0,
                 percentile (pluginCalls, 0.999) / 1000.0, pluginCalls.back() / 1000.0, percentile (leanCalls, 0.5) / 1000.0,
                 percentile (leanCalls, 0.99) / 1000.0, percentile (peerCalls, 0.5) / 1000.0, percentile (peerCalls, 0.99) / 1000.0,
                 worstNs / 1000.0, 100.0 * worstNs / blockNs, juce::Decibels::gainToDecibels (pluginPeak),
                 juce::Decibels::gainToDecibels (leanPeak), juce::Decibels::gainToDecibels (peerPeak));
    std::fflush (stdout);
    plugin->releaseResources();
    runMessageLoop (20);
}

bool wanted (const Row& row, const std::vector<std::string>& filters)
{
    if (filters.empty())
        return true;
    const auto name = row.name();
    return std::any_of (filters.begin(), filters.end(), [&] (const std::string& f) { return name.find (f) != std::string::npos; });
}
} // namespace

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? juce::jlimit (5, 12, std::atoi (argv[1])) : 9;
    std::vector<std::string> filters;
    for (int i = 2; i < argc; ++i)
        filters.emplace_back (argv[i]);

    const PeerWorld peers;
    if (peers.plugin == nullptr)
    {
        std::printf ("skipped: the peer limiter %s is not installed (Debian package x42-plugins)\n", peerUri);
        return 0;
    }

    useTemporaryHome();
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Hosts run plug-ins with denormals flushed; both sides get the same.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    if (pluginDescription() == nullptr)
    {
        std::printf ("no plug-in found in %s\n", ORVANE_VST3_BUNDLE_PATH);
        return 1;
    }

    std::printf ("hosted VST3 %s vs %s\n", ORVANE_VST3_BUNDLE_PATH, peerUri);
    const auto bells = matchResponseAtBells (48000.0);
    int shaping = 0;
    std::printf ("match EQ at the fifteen bell centres, 48 kHz, curve loaded against none (dB):");
    for (double g : bells)
    {
        std::printf (" %.2f", g);
        shaping += std::abs (g) > 0.25 ? 1 : 0;
    }
    std::printf ("\n%d of %d bells shape the sound\n", shaping, matchBells);
    if (shaping != matchBells)
    {
        std::printf ("the match curve did not arrive through the saved state: the all-on rows would not be the full chain\n");
        return 1;
    }

    // The lean host: the same module through the plug-in interfaces alone, no framework layer on
    // the host's side.
    const orvane_raw_vst3::Module leanModule (ORVANE_VST3_BUNDLE_PATH);
    if (leanModule.factory == nullptr)
    {
        std::printf ("the lean host could not open %s\n", ORVANE_VST3_BUNDLE_PATH);
        return 1;
    }

    const double clockNs = clockCostNs();
    std::printf ("peer: ceiling %.1f dBTP, true peak on, release %.0f ms; %d interleaved repeats of one second;\n"
                 "per-call thread CPU time less the clock's own %.0f ns; ns per stereo sample; call times in us;\n"
                 "worst = largest per-position median over %d-sample cycles; peaks in dBFS\n\n",
                 peerCeilingDbtp, peerReleaseSeconds * 1000.0f, repeats, clockNs, cycleSamples);
    std::printf ("%-6s %-7s %6s %5s %9s %9s %9s %9s %8s %8s %6s %6s %6s %6s %7s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s\n",
                 "signal", "chain", "rate", "block", "plug_min", "plug_med", "lean_min", "lean_med", "peer_min", "peer_med", "r_min",
                 "r_med", "rl_min", "rl_med", "cpu_p50", "cpu_p99", "cpu_999", "cpu_max", "lean50", "lean99", "peer50", "peer99",
                 "worst", "wst_%", "plugpk", "leanpk", "peerpk");

    std::vector<StereoLoop> technos, noises;
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    for (double rate : rates)
    {
        technos.push_back (technoLoop (rate));
        noises.push_back (whiteNoise (rate));
    }
    std::vector<Row> rows;
    for (Chain chain : { Chain::defaults, Chain::allOn })
        for (size_t r = 0; r < std::size (rates); ++r)
            for (int block : { 32, 512, 1 })
                rows.push_back ({ "techno", &technos[r], chain, rates[r], block });
    for (int block : { 32, 512, 1 })
        rows.push_back ({ "noise", &noises[1], Chain::defaults, 48000.0, block });

    for (const auto& row : rows)
        if (wanted (row, filters))
            compare (peers, leanModule, row, repeats, clockNs);
    return 0;
}
