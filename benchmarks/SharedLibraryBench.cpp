// Message-thread costs of the history and the link: a link sync every 500 ms and
// the history's commit of a whole parameter state.
#include "engine/KaldraMasterProcessor.h"
#include "shared/HaldenHistory.h"
#include "shared/HaldenLink.h"
#include "BenchSupport.h"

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
    kaldra::bench::CallTimes times;
    for (auto _ : state)
        times.time (call);
    times.report (state);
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
