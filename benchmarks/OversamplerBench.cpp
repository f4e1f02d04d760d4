// The oversampler's round trip alone (up, a transparent kernel, down) at 2x and 4x: what each
// oversampled module pays before its own processing.
//   build/benchmarks/orvane_bench --benchmark_filter=Oversampler
#include "benchmarks/BenchSupport.h"
#include "engine/StereoOversampler.h"

namespace
{
using namespace kaldra::bench;

void Oversampler_RoundTrip (benchmark::State& state)
{
    const int stages = (int) state.range (0);
    const int block = (int) state.range (1);
    const auto signal = technoLoop (48000.0);
    kaldra::StereoOversampler oversampler;
    oversampler.prepare (stages, block);
    timeModuleBlocks (state, signal.left, signal.right, block, [&] (float* l, float* r, int n) {
        oversampler.processUp (l, r, n);
        oversampler.processDown (l, r, n);
    });
}
} // namespace

BENCHMARK (Oversampler_RoundTrip)->Args ({ 1, 32 })->Args ({ 2, 32 })->Args ({ 1, 512 })->Args ({ 2, 512 })->Args ({ 1, 1 })->Unit (benchmark::kMicrosecond);
