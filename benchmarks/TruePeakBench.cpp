// The true-peak estimators alone, on the techno-like loop and on white noise at 48 kHz, so their
// cost shows apart from the limiter around them: the short one's plain and refined readings and
// the long one at 8x and 16x. Counter: ns per stereo sample.
#include "engine/TruePeakDetector.h"

#include "benchmarks/BenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace kaldra;
using namespace kaldra::bench;

enum class Reading
{
    shortPlain,
    shortRefined,
    long8,
    long16
};

void truePeakEstimate (benchmark::State& state)
{
    const auto reading = (Reading) state.range (0);
    const auto loop = state.range (1) == 0 ? technoLoop (48000.0) : whiteNoise (48000.0);
    TruePeakDetector shortDetector;
    LongTruePeakDetector longDetector;
    longDetector.setOversampling (reading == Reading::long8 ? 8 : 16);
    float largest = 0.0f;
    timeModuleBlocks (state, loop.left, loop.right, 512, [&] (const float* l, const float* r, int n) {
        for (int i = 0; i < n; ++i)
        {
            float a = 0.0f, b = 0.0f;
            switch (reading)
            {
                case Reading::shortPlain: shortDetector.process (l[i], r[i], a, b); break;
                case Reading::shortRefined: shortDetector.processRefined (l[i], r[i], a, b); break;
                case Reading::long8:
                case Reading::long16: longDetector.process (l[i], r[i], a, b); break;
            }
            largest = std::max (largest, std::max (a, b));
        }
    });
    benchmark::DoNotOptimize (largest);
}
} // namespace

// Arguments: reading (0 short plain, 1 short refined, 2 long 8x, 3 long 16x), signal (0 techno, 1 noise).
BENCHMARK (truePeakEstimate)->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1 } });
