/*
 * Checks that displays painting on one thread show whole states while another thread keeps loading
 * saved ones. Two states are saved whose curves are flat at different values, and a HostLoader
 * loads them in turn while a GainLockTrier contends for the gain lock. After each paint the test
 * looks at the copy the display kept. Flat curves make a mixture visible: a copy with two
 * different values in it, or with values from both states, was read in the middle of a load.
 */
#include "DisplayProbe.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/TonalBalanceDisplay.h"

#include <atomic>
#include <thread>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
constexpr int paints = 1000;

juce::MemoryBlock saved (KaldraMasterProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Loads the two states in turn on a host thread until told to stop. */
class HostLoader
{
public:
    // The blobs are moved into the thread's own closure, but the processor is held by reference
    // and must outlive this object.
    HostLoader (KaldraMasterProcessor& p, juce::MemoryBlock a, juce::MemoryBlock b)
        : thread ([this, &p, a = std::move (a), b = std::move (b)] {
              // Even rounds load a and odd rounds load b. The count goes up after a load has
              // returned, so it counts finished loads.
              for (int i = 0; ! stop.load(); ++i)
              {
                  const auto& blob = (i & 1) ? b : a;
                  p.setStateInformation (blob.getData(), (int) blob.getSize());
                  loads.fetch_add (1);
              }
          })
    {
    }
    ~HostLoader()
    {
        // The flag must be set before the join, or the loop would not end and the join would wait
        // forever.
        stop.store (true);
        thread.join();
    }
    std::atomic<int> loads { 0 };

private:
    // Members are initialised in the order of declaration, so the flag and the counter exist
    // before the thread that uses them starts. The thread has to stay last.
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** The audio thread's side of the gain lock: only ever tries it. */
class GainLockTrier
{
public:
    explicit GainLockTrier (const MatchEqModule& m)
        : thread ([this, &m] {
              while (! stop.load())
                  if (m.gainLock.tryEnter())
                  {
                      m.gainLock.exit();
                      taken.fetch_add (1);
                  }
          })
    {
    }
    ~GainLockTrier()
    {
        stop.store (true);
        thread.join();
    }
    std::atomic<int> taken { 0 };

private:
    // Declared before the thread for the same reason as in HostLoader.
    std::atomic<bool> stop { false };
    std::thread thread;
};

void setMatchCurves (KaldraMasterProcessor& p, float reference, float source)
{
    const juce::ScopedLock lock (p.extraStateLock);
    std::fill (std::begin (p.assistant.matchReference), std::end (p.assistant.matchReference), reference);
    std::fill (std::begin (p.assistant.matchSource), std::end (p.assistant.matchSource), source);
    p.assistant.hasMatchReference = p.assistant.hasMatchSource = true;
}

// Compares each value with the first, so a single entry from the other state is enough to fail.
bool allEqual (const float* values, int n)
{
    for (int i = 1; i < n; ++i)
        if (values[i] != values[0])
            return false;
    return true;
}
} // namespace

TEST (DisplayStateRace, MatchDisplayDrawsOnlyWholeStates)
{
    KaldraMasterProcessor processor;
    // The four levels differ from one another and are exact in binary, so a plain == can tell
    // which state a value came from.
    setMatchCurves (processor, 1.5f, -2.5f);
    auto a = saved (processor);
    setMatchCurves (processor, -4.0f, 3.0f);
    auto b = saved (processor);
    const float gains[15] = { 2, -2, 2, -2, 2, -2, 2, -2, 2, -2, 2, -2, 2, -2, 2 };
    processor.chain.matchEq.publishGains (gains);

    MatchDisplay display { &processor };
    display.setSize (300, 160);
    juce::Image image (juce::Image::ARGB, 300, 160, true);
    int torn = 0, mixed = 0;
    {
        GainLockTrier trier (processor.chain.matchEq);
        HostLoader loader (processor, std::move (a), std::move (b));
        for (int i = 0; i < paints; ++i)
        {
            juce::Graphics g (image);
            display.paintEntireComponent (g, false);
            const auto& shown = display.shown;
            // Torn means two values inside one curve. Mixed means the pair fits neither state,
            // such as a reference of 1.5 with a source of 3.0, or that a flag is missing.
            torn += (allEqual (shown.reference, 30) && allEqual (shown.source, 30)) ? 0 : 1;
            const bool stateA = shown.reference[0] == 1.5f && shown.source[0] == -2.5f;
            const bool stateB = shown.reference[0] == -4.0f && shown.source[0] == 3.0f;
            mixed += (stateA || stateB) && shown.hasReference && shown.hasSource ? 0 : 1;
        }
        // Without enough loads during the paints, zero errors would prove nothing.
        EXPECT_GT (loader.loads.load(), 10) << "the host thread really ran";
        EXPECT_GT (trier.taken.load(), 0);
    }
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (mixed, 0);
}

TEST (DisplayStateRace, TonalBalanceReadsWholeCapturedCurves)
{
    KaldraMasterProcessor processor;
    const auto capture = [&] (float level) {
        // The lock is still held while the state is saved. It is re-entrant, so the saving code
        // may take it again on this thread.
        const juce::ScopedLock lock (processor.extraStateLock);
        std::fill (std::begin (processor.assistant.capturedReferenceCurve), std::end (processor.assistant.capturedReferenceCurve), level);
        processor.assistant.hasCapturedReference = true;
        return saved (processor);
    };
    auto a = capture (2.0f);
    auto b = capture (-5.0f);

    TonalBalanceDisplay display { &processor };
    display.targetIndex = 10;
    display.hasData = true;
    std::fill (std::begin (display.octavePower), std::end (display.octavePower), 1.0e-3);
    display.setSize (300, 200);
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    int bad = 0;
    {
        GainLockTrier trier (processor.chain.matchEq);
        HostLoader loader (processor, std::move (a), std::move (b));
        for (int i = 0; i < paints; ++i)
        {
            juce::Graphics g (image);
            display.paintEntireComponent (g, false);
            const auto& t = display.shownTarget;
            // Accepts a curve that is flat at one of the two captured levels; all else counts as
            // bad, including a curve that is flat at some other level.
            bad += allEqual (t.data(), 10) && (t[0] == 2.0f || t[0] == -5.0f) ? 0 : 1;
        }
        EXPECT_GT (loader.loads.load(), 10);
    }
    EXPECT_EQ (bad, 0);
}
