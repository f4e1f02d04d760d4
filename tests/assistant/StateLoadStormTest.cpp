// A host loading states on its own thread while the message thread runs the editor's tick, the
// assistant's readers and a reference reload. Every reader sees whole states, and a state loaded
// while the reference file reloads keeps its own curves. Built with ThreadSanitizer this is the
// race check of the saved-state fields.
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <atomic>
#include <thread>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
// What tells one saved state from another. A whole curve is filled with one value, so a curve
// mixed from two states shows up as soon as two of its points differ.
struct StateShape
{
    int program;
    float curve, lufs, match;
};

// Fills a throwaway processor with the shape's values and returns its saved state. The curves and
// flags are written straight into the fields, so no audio has to be analysed first.
juce::MemoryBlock makeState (const StateShape& s, const juce::String& referencePath)
{
    KaldraMasterProcessor p;
    p.setCurrentProgram (s.program);
    {
        const juce::ScopedLock lock (p.extraStateLock);
        std::fill (std::begin (p.assistant.capturedReferenceCurve), std::end (p.assistant.capturedReferenceCurve), s.curve);
        p.assistant.capturedReferenceLufs = s.lufs;
        p.assistant.hasCapturedReference = true;
        // getTargetCurve (10) in the first test reads this same index.
        p.assistant.assistantTarget = 10;
        std::fill (std::begin (p.assistant.matchReference), std::end (p.assistant.matchReference), s.match);
        std::fill (std::begin (p.assistant.matchSource), std::end (p.assistant.matchSource), -s.match);
        p.assistant.hasMatchReference = true;
        p.assistant.hasMatchSource = true;
        p.referenceTrack.referenceFilePath = referencePath;
    }
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void load (KaldraMasterProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

// The two shapes differ in each field, and their fractions are sums of powers of two, which a
// float holds exactly. That is why the checks may compare with == instead of a tolerance.
const StateShape shapeA { 2, 1.5f, -7.25f, 3.0f };
const StateShape shapeB { 4, -2.5f, -12.5f, -5.0f };

// Curve and loudness must come from the same state: A's 1.5 curve beside B's -12.5 loudness
// returns false.
bool isShape (const StateShape& s, const kaldra::GenreTarget& t)
{
    for (float v : t.tonalCurve)
        if (v != s.curve)
            return false;
    return t.targetLufs == s.lufs;
}
} // namespace

TEST (StateLoadStorm, ReadersSeeWholeStatesWhileAHostThreadLoads)
{
    const auto file = scratchFolder().getChildFile ("storm-reference.wav");
    ASSERT_TRUE (writeWav (file, noise (48000.0, 1.5, 0.3f), 48000.0));
    const auto a = makeState (shapeA, file.getFullPathName());
    const auto b = makeState (shapeB, file.getFullPathName());

    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor { p.createEditor() };
    // The test calls the editor's tick by hand through this base, so it runs in step with the
    // readers below on the message thread.
    auto* ticking = dynamic_cast<juce::Timer*> (editor.get());
    ASSERT_NE (ticking, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread host ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            load (p, (i & 1) ? b : a);
            loads.fetch_add (1);
        }
    });

    // Until the first load is finished the processor still has its defaults, which match neither
    // shape and would be counted as torn.
    while (loads.load() == 0)
        std::this_thread::yield();

    int torn = 0, badProgram = 0, rounds = 0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    // Runs for 1500 ms, and longer if 50 rounds have not been reached by then on a slow machine.
    while (juce::Time::getMillisecondCounterHiRes() < until || rounds < 50)
    {
        ++rounds;
        p.handleAsyncUpdate(); // reloads the state's reference file and commits finished loads
        ticking->timerCallback();
        const auto target = p.getAssistantTarget();
        torn += isShape (shapeA, target) || isShape (shapeB, target) ? 0 : 1;
        const auto curve = p.getTargetCurve (10);
        torn += (curve[0] == shapeA.curve || curve[0] == shapeB.curve) && curve[0] == curve[9] ? 0 : 1;
        p.getTargetLabel (10);
        p.updateMatchEq();
        const int program = p.getCurrentProgram();
        badProgram += program == shapeA.program || program == shapeB.program ? 0 : 1;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // The thread loops until it sees stop, so join would hang without this. Between starting the
    // thread and joining it no ASSERT may return early: destroying a joinable std::thread ends the
    // program.
    stop.store (true);
    host.join();

    EXPECT_GT (loads.load(), 20) << "the host thread really ran";
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (badProgram, 0);
    finishReferenceLoad (p);
    editor.reset();
}

TEST (StateLoadStorm, AStateLoadedDuringAReferenceReloadKeepsItsOwnCurves)
{
    const auto file = scratchFolder().getChildFile ("storm-reload.wav");
    ASSERT_TRUE (writeWav (file, noise (48000.0, 3.0, 0.3f), 48000.0));
    const auto a = makeState (shapeA, file.getFullPathName());
    const auto b = makeState (shapeB, file.getFullPathName());

    for (int round = 0; round < 5; ++round)
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (48000.0, 512);
        load (p, a);
        p.handleAsyncUpdate(); // the reload of A's file starts
        ASSERT_TRUE (p.isReferenceLoading());
        // Joined at once, so the order is fixed: A's reload starts, B loads completely, and then
        // the reload is finished.
        std::thread host ([&] { load (p, b); });
        host.join();
        finishReferenceLoad (p);

        const auto t = p.getAssistantTarget();
        EXPECT_TRUE (isShape (shapeB, t)) << "captured " << t.tonalCurve[0] << " at " << t.targetLufs << " LUFS";
        const juce::ScopedLock lock (p.extraStateLock);
        EXPECT_EQ (p.assistant.matchReference[0], shapeB.match);
        EXPECT_EQ (p.assistant.matchReference[29], shapeB.match);
        EXPECT_TRUE (p.referenceTrack.hasReferenceTrack.load());
    }
}
