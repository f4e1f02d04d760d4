// The processor next to a peer true-peak limiter (x42 dpl, an LV2 plug-in loaded through lilv), timed
// only: both run the same signal at 48 kHz, interleaved A B A B over the repeats, each call timed on
// the thread's CPU clock. Prints ns per stereo sample (min and median over the repeats) and the
// ratio processor / peer, for the default chain, the same driven 6 dB into both limiters, and all
// twelve modules on; and the output sample peak of both, to show they limit alike.
//   build/benchmarks/orvane_peer_bench [repeats]
// The peer is Debian's x42-plugins; without it the program says so and exits.
#include "benchmarks/BenchSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <array>
#include <map>

namespace
{
using namespace kaldra::bench;

constexpr const char* peerUri = "http://gareus.org/oss/lv2/dpl#stereo";
constexpr double rate = 48000.0;
constexpr int maxBlock = 512;

// The processor's maximizer defaults, given to the peer so that both limit alike.
constexpr float ceilingDbtp = -1.0f;
constexpr float releaseSeconds = 0.1f;

/** URIDs for the plug-in's required map feature; mapping happens while it is instantiated. */
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
            auto& known = static_cast<UridMap*> (h)->ids;
            const auto [it, added] = known.emplace (uri, (LV2_URID) known.size() + 1);
            return it->second;
        };
        feature.URI = LV2_URID__map;
        feature.data = &map;
    }

    LV2_URID id (const char* uri) { return map.map (this, uri); }
    const LV2_Feature* getFeature() const { return &feature; }

private:
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map {};
    LV2_Feature feature {};
};

/** An atom port's buffer: an empty event sequence in, room for the plug-in's messages out. */
struct AtomBuffer
{
    alignas (8) unsigned char bytes[8192] {};

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (bytes); }

    void makeEmpty (LV2_URID sequenceType)
    {
        sequence()->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence()->atom.type = sequenceType;
        sequence()->body.unit = 0;
        sequence()->body.pad = 0;
    }

    void makeRoom (LV2_URID chunkType)
    {
        sequence()->atom.size = (uint32_t) (sizeof (bytes) - sizeof (LV2_Atom));
        sequence()->atom.type = chunkType;
    }
};

/** The peer limiter, stereo, true peak on, its ports found by symbol through lilv. */
class PeerLimiter
{
public:
    PeerLimiter (LilvWorld* world, const LilvPlugin* plugin, float driveDb)
    {
        const LV2_Feature* features[] = { urids.getFeature(), nullptr };
        instance = lilv_plugin_instantiate (plugin, rate, features);
        if (instance == nullptr)
            return;

        sequenceType = urids.id (LV2_ATOM__Sequence);
        chunkType = urids.id (LV2_ATOM__Chunk);
        const std::map<std::string, float> settings { { "enable", 1.0f }, { "gain", driveDb }, { "threshold", ceilingDbtp }, { "release", releaseSeconds }, { "truepeak", 1.0f } };

        LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        controls.assign (ports, 0.0f);
        std::vector<float> defaults (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        int audioIns = 0, audioOuts = 0, atoms = 0;

        for (uint32_t i = 0; i < ports; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                auto& side = isInput ? in : out;
                int& count = isInput ? audioIns : audioOuts;
                if (count < 2)
                    lilv_instance_connect_port (instance, i, side[(size_t) count].data());
                ++count;
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                if (const auto s = settings.find (symbol); isInput && s != settings.end())
                {
                    controls[i] = s->second;
                    ++settingsFound;
                }
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass) && atoms < 2)
            {
                auto& buffer = atomBuffers[atoms++];
                if (isInput)
                    buffer.makeEmpty (sequenceType);
                else
                    outputAtoms.push_back (&buffer);
                lilv_instance_connect_port (instance, i, buffer.bytes);
            }
        }
        lilv_node_free (audioClass);
        lilv_node_free (controlClass);
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);

        stereo = audioIns == 2 && audioOuts == 2 && settingsFound == (int) settings.size();
        if (stereo)
            lilv_instance_activate (instance);
    }

    ~PeerLimiter()
    {
        if (instance == nullptr)
            return;
        if (stereo)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    bool isReady() const { return instance != nullptr && stereo; }

    float* left() { return in[0].data(); }
    float* right() { return in[1].data(); }
    const float* outLeft() const { return out[0].data(); }
    const float* outRight() const { return out[1].data(); }

    /** Untimed: the output sequences get their room back before each call. */
    void prepareCall()
    {
        for (auto* a : outputAtoms)
            a->makeRoom (chunkType);
    }

    void run (int samples) { lilv_instance_run (instance, (uint32_t) samples); }

private:
    UridMap urids;
    LilvInstance* instance = nullptr;
    LV2_URID sequenceType = 0, chunkType = 0;
    std::array<std::array<float, maxBlock>, 2> in {}, out {};
    std::vector<float> controls;
    AtomBuffer atomBuffers[2];
    std::vector<AtomBuffer*> outputAtoms;
    int settingsFound = 0;
    bool stereo = false;
};

/** Median thread CPU time of timing nothing: the clock's own cost, taken off every call. */
double clockCostNs()
{
    std::vector<double> t (20001);
    for (auto& v : t)
    {
        const double c0 = threadCpuNs();
        const double c1 = threadCpuNs();
        v = c1 - c0;
    }
    std::nth_element (t.begin(), t.begin() + (long) t.size() / 2, t.end());
    return t[t.size() / 2];
}

/** Feeds one side blocks cut from a looped signal and sums the thread CPU time of its calls; before
    each call, untimed, it runs `before` (which sees the last call's output). */
class TimedSide
{
public:
    using Fill = std::function<void (const StereoLoop&, size_t&, int)>;

    TimedSide (const StereoLoop& signalToUse, int blockSize, Fill fillBlock, std::function<void()> before,
               std::function<void()> call)
        : signal (signalToUse), block (blockSize), fill (std::move (fillBlock)), prepare (std::move (before)),
          process (std::move (call))
    {
    }

    /** ns per stereo sample over the given number of samples, the clock's cost taken off each call. */
    double runSamples (int samples, double clockNs)
    {
        double total = 0.0;
        const int calls = samples / block;
        for (int c = 0; c < calls; ++c)
        {
            prepare();
            fill (signal, position, block);
            const double c0 = threadCpuNs();
            process();
            const double c1 = threadCpuNs();
            total += std::max (0.0, c1 - c0 - clockNs);
        }
        return total / ((double) calls * block);
    }

private:
    const StereoLoop& signal;
    const int block;
    Fill fill;
    std::function<void()> prepare, process;
    size_t position = 0;
};

void copyBlock (const StereoLoop& s, size_t& position, int block, float* l, float* r)
{
    for (int i = 0; i < block; ++i)
    {
        l[i] = s.left[position];
        r[i] = s.right[position];
        position = (position + 1) % s.left.size();
    }
}

float blockPeak (const float* l, const float* r, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
    return peak;
}

enum class Chain
{
    defaults,
    driven,
    allOn
};

constexpr float drivenDb = 6.0f;

struct Figures
{
    double min = 0.0, median = 0.0;
};

Figures summarise (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return { v.front(), n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]) };
}

/** One row: a fresh processor and a fresh peer, both settled for a second, then timed in turns. */
void compare (LilvWorld* world, const LilvPlugin* plugin, const char* signalName, const StereoLoop& signal,
              Chain chain, int block, int repeats, double clockNs)
{
    auto processor = std::make_unique<KaldraMasterProcessor>();
    if (chain == Chain::allOn)
        switchAllModulesOn (*processor);
    const float driveDb = chain == Chain::driven ? drivenDb : 0.0f;
    if (driveDb != 0.0f)
        setPlain (*processor, "max_threshold", -driveDb);
    processor->setNonRealtime (false);
    processor->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    PeerLimiter peer (world, plugin, driveDb);
    if (! peer.isReady())
    {
        std::printf ("the peer limiter did not start with the expected stereo ports and controls\n");
        return;
    }

    float productPeak = 0.0f, peerPeak = 0.0f;
    TimedSide product (
        signal, block,
        [&] (const StereoLoop& s, size_t& pos, int n) { copyBlock (s, pos, n, buffer.getWritePointer (0), buffer.getWritePointer (1)); },
        [&] { productPeak = std::max (productPeak, blockPeak (buffer.getReadPointer (0), buffer.getReadPointer (1), block)); },
        [&] { processor->processBlock (buffer, midi); });
    TimedSide other (
        signal, block, [&] (const StereoLoop& s, size_t& pos, int n) { copyBlock (s, pos, n, peer.left(), peer.right()); },
        [&] {
            peerPeak = std::max (peerPeak, blockPeak (peer.outLeft(), peer.outRight(), block));
            peer.prepareCall();
        },
        [&] { peer.run (block); });

    const int second = (int) rate / block * block;
    product.runSamples (second, clockNs);
    other.runSamples (second, clockNs);
    productPeak = peerPeak = 0.0f;

    std::vector<double> productNs, peerNs;
    for (int r = 0; r < repeats; ++r)
    {
        productNs.push_back (product.runSamples (second, clockNs));
        peerNs.push_back (other.runSamples (second, clockNs));
    }
    const auto a = summarise (productNs);
    const auto b = summarise (peerNs);
    const char* chainName = chain == Chain::allOn ? "all-on" : chain == Chain::driven ? "driven"
                                                                                      : "default";
    std::printf ("%-7s %-7s %6d %12.2f %12.2f %10.2f %10.2f %9.2f %9.2f %9.2f %9.2f\n", signalName, chainName, block,
                 a.min, a.median, b.min, b.median, a.min / b.min, a.median / b.median,
                 juce::Decibels::gainToDecibels (productPeak), juce::Decibels::gainToDecibels (peerPeak));
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? juce::jlimit (5, 12, std::atoi (argv[1])) : 9;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, peerUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
    {
        std::printf ("skipped: the peer limiter %s is not installed (Debian package x42-plugins)\n", peerUri);
        lilv_world_free (world);
        return 0;
    }

    useTemporaryHome();
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Hosts run plug-ins with denormals flushed; both sides get the same.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();

    const double clockNs = clockCostNs();
    std::printf ("processor (default chain; driven %.0f dB into the limiter; all twelve modules on) vs %s\n", drivenDb, peerUri);
    std::printf ("48 kHz, ceiling %.1f dBTP, true peak on, release %.0f ms; %d interleaved repeats of one second;\n"
                 "per-call thread CPU time less the clock's own %.0f ns; ns per stereo sample; output sample peaks in dBFS\n\n",
                 ceilingDbtp, releaseSeconds * 1000.0f, repeats, clockNs);
    std::printf ("%-7s %-7s %6s %12s %12s %10s %10s %9s %9s %9s %9s\n", "signal", "chain", "block", "product_min",
                 "product_med", "peer_min", "peer_med", "ratio_min", "ratio_med", "prod_pk", "peer_pk");

    const StereoLoop techno = technoLoop (rate);
    const StereoLoop noise = whiteNoise (rate);
    for (Chain chain : { Chain::defaults, Chain::driven, Chain::allOn })
        for (const auto& [name, signal] : { std::pair<const char*, const StereoLoop*> { "techno", &techno }, { "noise", &noise } })
            for (int block : { 32, 512, 1 })
                compare (world, plugin, name, *signal, chain, block, repeats, clockNs);

    lilv_world_free (world);
    return 0;
}
