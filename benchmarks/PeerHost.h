#pragma once

// The peer true-peak limiter (x42 dpl, an LV2 plug-in loaded through lilv) and the interleaved
// timing both peer comparisons share: blocks cut from a looped signal, each call timed on the
// thread's CPU clock less the clock's own cost, min and median over the repeats.
#include "benchmarks/BenchSignals.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kaldra::bench
{
inline constexpr const char* peerUri = "http://gareus.org/oss/lv2/dpl#stereo";
/** The largest block either side is given. */
inline constexpr int peerMaxBlock = 512;

// The processor's maximizer defaults, given to the peer so that both limit alike.
inline constexpr float peerCeilingDbtp = -1.0f;
inline constexpr float peerReleaseSeconds = 0.1f;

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

/** The lilv world with every installed plug-in loaded, and the peer among them if it is there. */
class PeerWorld
{
public:
    PeerWorld() : world (lilv_world_new())
    {
        lilv_world_load_all (world);
        LilvNode* uri = lilv_new_uri (world, peerUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~PeerWorld() { lilv_world_free (world); }
    PeerWorld (const PeerWorld&) = delete;
    PeerWorld& operator= (const PeerWorld&) = delete;

    LilvWorld* const world;
    /** Null when the peer is not installed (Debian package x42-plugins). */
    const LilvPlugin* plugin = nullptr;
};

/** The peer limiter, stereo, true peak on, its ports found by symbol through lilv. */
class PeerLimiter
{
public:
    PeerLimiter (const PeerWorld& peers, double rate, float driveDb)
    {
        const LV2_Feature* features[] = { urids.getFeature(), nullptr };
        const LilvPlugin* plugin = peers.plugin;
        LilvWorld* world = peers.world;
        instance = plugin == nullptr ? nullptr : lilv_plugin_instantiate (plugin, rate, features);
        if (instance == nullptr)
            return;

        sequenceType = urids.id (LV2_ATOM__Sequence);
        chunkType = urids.id (LV2_ATOM__Chunk);
        const std::map<std::string, float> settings { { "enable", 1.0f }, { "gain", driveDb }, { "threshold", peerCeilingDbtp }, { "release", peerReleaseSeconds }, { "truepeak", 1.0f } };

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

    PeerLimiter (const PeerLimiter&) = delete;
    PeerLimiter& operator= (const PeerLimiter&) = delete;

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
    std::array<std::array<float, peerMaxBlock>, 2> in {}, out {};
    std::vector<float> controls;
    AtomBuffer atomBuffers[2];
    std::vector<AtomBuffer*> outputAtoms;
    int settingsFound = 0;
    bool stereo = false;
};

/** Median thread CPU time of timing nothing: the clock's own cost, taken off every call. */
inline double clockCostNs()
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
    each call, untimed, it runs `before` (which sees the last call's output). Every call's CPU time
    is kept, in order, for percentiles and for the worst position in a cycle of calls. */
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
        callNs.reserve (callNs.size() + (size_t) calls);
        for (int c = 0; c < calls; ++c)
        {
            prepare();
            fill (signal, position, block);
            const double c0 = threadCpuNs();
            process();
            const double c1 = threadCpuNs();
            const double ns = std::max (0.0, c1 - c0 - clockNs);
            total += ns;
            callNs.push_back (ns);
        }
        return total / ((double) calls * block);
    }

    /** Forgets the calls timed so far (the settling runs). */
    void forgetCalls() { callNs.clear(); }
    const std::vector<double>& calls() const { return callNs; }

private:
    const StereoLoop& signal;
    const int block;
    Fill fill;
    std::function<void()> prepare, process;
    size_t position = 0;
    std::vector<double> callNs;
};

inline void copyBlock (const StereoLoop& s, size_t& position, int block, float* l, float* r)
{
    for (int i = 0; i < block; ++i)
    {
        l[i] = s.left[position];
        r[i] = s.right[position];
        position = (position + 1) % s.left.size();
    }
}

inline float blockPeak (const float* l, const float* r, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
    return peak;
}

struct Figures
{
    double min = 0.0, median = 0.0;
};

inline Figures summarise (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return { v.front(), n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]) };
}
} // namespace kaldra::bench
