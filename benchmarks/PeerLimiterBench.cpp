// The processor next to a peer true-peak limiter (x42 dpl, an LV2 plug-in loaded through lilv), timed
// only: both run the same signal at 48 kHz, interleaved A B A B over the repeats, each call timed on
// the thread's CPU clock. Prints ns per stereo sample (min and median over the repeats) and the
// ratio processor / peer, for the default chain, the same driven 6 dB into both limiters, and all
// twelve modules on; and the output sample peak of both, to show they limit alike.
//   build/benchmarks/orvane_peer_bench [repeats]
// The peer is Debian's x42-plugins; without it the program says so and exits.
#include "benchmarks/BenchSupport.h"
#include "benchmarks/PeerHost.h"

#include <cstdio>
#include <cstring>

namespace
{
using namespace kaldra::bench;

constexpr double rate = 48000.0;

enum class Chain
{
    defaults,
    driven,
    allOn
};

constexpr float drivenDb = 6.0f;

/** One row: a fresh processor and a fresh peer, both settled for a second, then timed in turns. */
void compare (const PeerWorld& peers, const char* signalName, const StereoLoop& signal,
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

    PeerLimiter peer (peers, rate, driveDb);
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

    const double clockNs = clockCostNs();
    std::printf ("processor (default chain; driven %.0f dB into the limiter; all twelve modules on) vs %s\n", drivenDb, peerUri);
    std::printf ("48 kHz, ceiling %.1f dBTP, true peak on, release %.0f ms; %d interleaved repeats of one second;\n"
                 "per-call thread CPU time less the clock's own %.0f ns; ns per stereo sample; output sample peaks in dBFS\n\n",
                 peerCeilingDbtp, peerReleaseSeconds * 1000.0f, repeats, clockNs);
    std::printf ("%-7s %-7s %6s %12s %12s %10s %10s %9s %9s %9s %9s\n", "signal", "chain", "block", "product_min",
                 "product_med", "peer_min", "peer_med", "ratio_min", "ratio_med", "prod_pk", "peer_pk");

    const StereoLoop techno = technoLoop (rate);
    const StereoLoop noise = whiteNoise (rate);
    for (Chain chain : { Chain::defaults, Chain::driven, Chain::allOn })
        for (const auto& [name, signal] : { std::pair<const char*, const StereoLoop*> { "techno", &techno }, { "noise", &noise } })
            for (int block : { 32, 512, 1 })
                compare (peers, name, *signal, chain, block, repeats, clockNs);

    return 0;
}
