#pragma once

#include <cstddef>

namespace kaldra
{
/** The Kaiser window at r (-1 to 1 across the window; 0 outside it) for the given beta, 1 at the
    centre. The long estimator's phases and the limiter's far-reaching reading are tapered by it. */
double kaiserWindow (double r, double beta) noexcept;

/** Windowed-sinc polyphase estimator of inter-sample peaks: 12 taps, 4 phases. Its centre lies
    about 6 samples behind the newest input sample; the limiter's 8x and 16x use the long one below. */
class TruePeakDetector
{
public:
    TruePeakDetector() noexcept;

    /** Zeroes both histories. */
    void reset() noexcept;

    /** Feeds one sample pair and gives the estimated peak magnitude of each channel. */
    void process (float first, float second, float& peakFirst, float& peakSecond) noexcept;

    /** Keeps the history current without estimating, for callers that need no reading now
        but must have a valid one the moment they do. */
    void push (float first, float second) noexcept
    {
        write (first, second);
        writeIndex = (writeIndex + 1) % numTaps;
    }

    /** As process, but fits a parabola through the largest phase reading and its neighbours
        (the two input samples bracketing the phases count as neighbours at the edges), so a crest
        falling between two phase positions is not under-read. Used where a ceiling must hold.
        Where even the refined readings could not exceed `level`, the plain ones come back instead:
        a caller that only asks whether a reading exceeds `level` gets the same answers for less. */
    void processRefined (float first, float second, float& peakFirst, float& peakSecond, float level = 0.0f) noexcept;

    /** processRefined over n sample pairs, the same readings to the bit: where the processor has
        256-bit vectors, eight samples are read at once, one a lane. */
    void processRefinedBlock (const float* first, const float* second, int n, float* peakFirst, float* peakSecond, float level) noexcept;

    /** Reads one sample at a time where the processor has wider vectors (tests, benchmarks). */
    void useBaselineVectors() noexcept { wideVectors = false; }

    static constexpr int numTaps = 12;
    static constexpr int numPhases = 4;

    /** Phase's weight for the sample age steps older than the newest, for callers that run the
        same sums over many samples at once. */
    float weight (int age, int phase) const noexcept { return tapsByAge[age][phase]; }

private:
    void buildTaps() noexcept;
    void write (float first, float second) noexcept
    {
        // Each sample is kept spread over four lanes (first, then second), once in each half.
        for (int lane = 0; lane < 4; ++lane)
        {
            history[writeIndex][lane] = history[writeIndex + numTaps][lane] = first;
            history[writeIndex][lane + 4] = history[writeIndex + numTaps][lane + 4] = second;
        }
    }
    // The plain form, where the vector one is not built.
    void filterPhases (const float (*newest)[8], int lane, float* y) const noexcept;
    float refinedPeak (const float (*newest)[8], int lane) const noexcept;

    // tapsByAge[j][i]: phase i's weight for the sample j steps older than the newest, laid out so
    // all phases accumulate side by side.
    float tapsByAge[numTaps][numPhases] {};
    alignas (16) float history[2 * numTaps][8] {};
    int writeIndex = 0;
    bool wideVectors = false;
};

/** The limiter's estimator at 8x and 16x: Kaiser-windowed sinc phases long enough to reconstruct
    content close to Nyquist, which the 12-tap estimator under-reads. Phase k of n sits at k / n
    after the sample centreDelay steps back (phase 0 is that sample); 8x weighs 32 samples per phase,
    16x 64. Both tables are built at construction, so a quality change costs the audio thread nothing.

    No finite filter reads content in the last percent below Nyquist: its crests fall between samples
    where only an endless sinc sees them. At 16x each reading carries a margin for that: a multiple of
    the recent RMS of the difference between the half-sample phase and a shorter filter at the same
    point, second-differenced so the two filters' small disagreement on low content drops out. The
    difference is large only where there is content the shorter filter misses. */
class LongTruePeakDetector
{
public:
    LongTruePeakDetector() noexcept;

    /** 8 for counts up to 8, 16 above. The history is kept. */
    void setOversampling (int phases) noexcept { numPhases = phases <= 8 ? 8 : 16; }
    int getOversampling() const noexcept { return numPhases; }

    void reset() noexcept;

    /** Keeps the history current without estimating. */
    void push (float first, float second) noexcept
    {
        write (first, second);
        writeIndex = (writeIndex + 1) % historyLength;
    }

    /** Feeds one sample pair and gives each channel's largest magnitude over the interval after the
        sample centreDelay steps back, a parabola through the largest phase and its neighbours
        catching a crest between phases. */
    void process (float first, float second, float& peakFirst, float& peakSecond) noexcept;

    /** process and push over n sample pairs. */
    void processBlock (const float* first, const float* second, int n, float* peakFirst, float* peakSecond) noexcept;
    void pushBlock (const float* first, const float* second, int n) noexcept;

    static constexpr int centreDelay = 32;
    static constexpr int historyLength = 64;
    static constexpr int tapsAt8 = 32, tapsAt16 = 64;
    static constexpr int checkTaps = 48, marginWindow = 32;
    // Multiple of the difference's RMS added at 16x: white noise and sample-exact squares, the
    // hardest cases, then read at or above their reconstruction.
    static constexpr float marginPerRms = 14.0f;

    /** Keeps to the baseline vectors where the processor has wider ones (tests, benchmarks). */
    void useBaselineVectors() noexcept { wideVectors = widestVectors = false; }
    /** Keeps to 256-bit vectors where the processor has 512-bit ones (tests, benchmarks). */
    void useAtMost256BitVectors() noexcept { widestVectors = false; }

    /** Weight of the sample `age` steps older than the newest for phase k (tests). */
    float tap (int phases, int age, int k) const noexcept;

private:
    void write (float first, float second) noexcept
    {
        writeForward (first, second);
        writeReversed (first, second);
    }
    void writeForward (float first, float second) noexcept;
    void writeReversed (float first, float second) noexcept;
    template <size_t phases, size_t taps>
    void peaksOf (const float (&table)[taps][phases], float& peakFirst, float& peakSecond) noexcept;
    void phasesAtSixteen (const float* first, const float* second, int n) noexcept;
    void peaksAtSixteen (const float* first, const float* second, int n, float* peakFirst, float* peakSecond) noexcept;
    float marginFor (int channel, float check, float halfSample) noexcept;

    int numPhases = 16;
    bool wideVectors = false, widestVectors = false;
    // [tap][phase]: tap j weighs the sample centreDelay - taps / 2 + j steps back.
    float tableAt8[tapsAt8][8] {};
    float tableAt16[tapsAt16][16] {};
    // 16x phases 1 to 8 folded over the middle of the taps: entry j holds half the sum and half the
    // difference of the weights of ages j and 63 - j, each twice (for both channels side by side).
    alignas (64) float evenAt16[tapsAt16 / 2][16] {};
    alignas (64) float oddAt16[tapsAt16 / 2][16] {};
    // The shorter filter at the half-sample point, in memory order: entry j weighs the sample
    // centreDelay + checkTaps / 2 - 1 - j back.
    float checkByAddress[checkTaps] {};
    alignas (32) float checkPairs[checkTaps][2] {};
    // The last two differences, the squares of the last marginWindow second differences and their
    // running sum (in double, so adding and removing the same squares never drifts), at 16x.
    float lastDifferences[2][2] {};
    float differenceSquares[2][marginWindow] {};
    double squareSums[2] {};
    int marginIndex = 0;
    float history[2][2 * historyLength] {};
    alignas (32) float pairHistory[2 * historyLength][2] {};
    alignas (32) float reversedPairs[2 * historyLength][2] {};
    int writeIndex = 0;
    // 16x works through a block in steps of up to this many samples: all phases first, then the
    // refinements, then the margins.
    static constexpr int blockLength = 64;
    alignas (32) float blockLater[blockLength][2][16] {};
    float blockCheck[blockLength][2] {};
    float blockPhaseZero[blockLength][2] {};
    float blockPeaks[blockLength][2] {};
};
} // namespace kaldra
