// The fast-math kernels against each other and the library, per call over a block of arguments:
// the tanh forms over the range the clipper's knee sees (0 to 12) and the loop form against the
// double one over the curves' range (-6 to 6), and the level conversions
// over a spectrum's range. Counters: ns per value.
#include "engine/FastMath.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{
using namespace kaldra;

constexpr int blockLength = 4096;

std::vector<float> spread (float lo, float hi)
{
    // Scrambled order, so a branch on the argument cannot learn the sweep.
    std::vector<float> v ((size_t) blockLength);
    for (unsigned i = 0; i < (unsigned) blockLength; ++i)
        v[i] = lo + (hi - lo) * (float) ((i * 2654435761u) % (unsigned) blockLength) / (float) blockLength;
    return v;
}

template <typename Fn>
void runOver (benchmark::State& state, const std::vector<float>& in, Fn&& fn)
{
    std::vector<float> out (in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = fn (in[i]);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/value"] = benchmark::Counter ((double) state.iterations() * (double) in.size(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void tanhSingle (benchmark::State& state)
{
    runOver (state, spread (0.0f, 12.0f), [] (float x) { return tanhOfNonNegativeSingle (x); });
}

void tanhThroughDouble (benchmark::State& state)
{
    runOver (state, spread (0.0f, 12.0f), [] (float x) { return tanhFloat (x); });
}

void tanhInLoops (benchmark::State& state)
{
    runOver (state, spread (-6.0f, 6.0f), [] (float x) { return fastmath::tanh (x); });
}

void tanhThroughDoubleSigned (benchmark::State& state)
{
    runOver (state, spread (-6.0f, 6.0f), [] (float x) { return tanhFloat (x); });
}

void tanhLibrary (benchmark::State& state)
{
    runOver (state, spread (0.0f, 12.0f), [] (float x) { return std::tanh (x); });
}

void powerToDbFast (benchmark::State& state)
{
    runOver (state, spread (1e-6f, 1e3f), [] (float p) { return fastmath::powerToDb (p); });
}

void powerToDbLibrary (benchmark::State& state)
{
    runOver (state, spread (1e-6f, 1e3f), [] (float p) { return 10.0f * std::log10 (p); });
}

void cutToGainFast (benchmark::State& state)
{
    runOver (state, spread (0.0f, 12.0f), [] (float db) { return fastmath::cutToGain (db); });
}

void cutToGainLibrary (benchmark::State& state)
{
    runOver (state, spread (0.0f, 12.0f), [] (float db) { return std::pow (10.0f, -db / 20.0f); });
}
} // namespace

BENCHMARK (tanhSingle);
BENCHMARK (tanhThroughDouble);
BENCHMARK (tanhInLoops);
BENCHMARK (tanhThroughDoubleSigned);
BENCHMARK (tanhLibrary);
BENCHMARK (powerToDbFast);
BENCHMARK (powerToDbLibrary);
BENCHMARK (cutToGainFast);
BENCHMARK (cutToGainLibrary);
