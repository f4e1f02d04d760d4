// Message-thread costs of the history and the link: a link sync every 500 ms and
// the history's commit of a whole parameter state.
#include "engine/KaldraMasterProcessor.h"
#include "shared/HaldenHistory.h"
#include "shared/HaldenLink.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace
{
template <typename Fn>
void timeCalls (benchmark::State& state, Fn&& call)
{
    std::vector<double> callNs;
    callNs.reserve (1 << 16);

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        call();
        const auto t1 = std::chrono::steady_clock::now();
        if (callNs.size() < callNs.capacity())
            callNs.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count());
    }

    std::sort (callNs.begin(), callNs.end());
    auto pct = [&] (double f) { return callNs.empty() ? 0.0 : callNs[(size_t) std::min ((double) callNs.size() - 1, f * (double) callNs.size())]; };
    state.counters["p50_us"] = pct (0.5) / 1000.0;
    state.counters["p99_us"] = pct (0.99) / 1000.0;
    state.counters["max_us"] = callNs.empty() ? 0.0 : callNs.back() / 1000.0;
}

// One sync with range(0) other live members in the file.
void linkSync (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("link-bench");
    folder.createDirectory();
    qm::HaldenLink::Settings settings;
    settings.file = folder.getChildFile ("Link.xml");
    settings.lockFile = folder.getChildFile ("bench.lock");

    juce::XmlElement root ("HaldenLink");
    for (int i = 0; i < state.range (0); ++i)
    {
        auto* m = root.createNewChildElement ("Member");
        m->setAttribute ("id", juce::String::toHexString (0x100000 + i));
        m->setAttribute ("name", "Orvane Mastering");
        m->setAttribute ("linked", "0");
        m->setAttribute ("seen", juce::String (std::numeric_limits<juce::int64>::max() / 2));
    }
    settings.clock = [] { return std::numeric_limits<juce::int64>::max() / 2; };
    settings.file.replaceWithText (root.toString());

    {
        qm::HaldenLink link ("Bench", nullptr, nullptr, nullptr, settings);
        timeCalls (state, [&] { link.sync (false); });
    }
    folder.deleteRecursively();
}
BENCHMARK (linkSync)->Arg (0)->Arg (8)->Arg (64)->Iterations (3000)->Unit (benchmark::kMicrosecond);

// Capture and commit of every processor parameter after one change.
void historyCommit (benchmark::State& state)
{
    kaldra::KaldraMasterProcessor p;
    auto& h = p.history;
    auto* param = p.getParameters().getFirst();
    float v = 0.25f;
    timeCalls (state, [&] {
        v = v > 0.5f ? 0.25f : 0.75f;
        param->setValueNotifyingHost (v);
        h.commitIfChanged();
    });
    state.counters["parameters"] = (double) h.parameterList.size();
}
BENCHMARK (historyCommit)->Iterations (20000)->Unit (benchmark::kMicrosecond);
} // namespace
