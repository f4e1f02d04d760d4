/*
 * Drives an undo and redo history through JUCE parameters, with its timer callback called by hand
 * so that commits fall on a counted tick and not after real time. An edit marks the history as
 * pending, quiet ticks turn it into one undo step, and undo, redo and slot switches then move
 * whole parameter states. The checks read the history's own stacks and flags as well as the
 * parameter values. Work done on a second thread is joined before its result is checked. One test
 * lets the real timer run, and the last repeats the main path on the full processor.
 */
#include "shared/HaldenHistory.h"
#include "shared/TestProcessors.h"
#include "engine/KaldraMasterProcessor.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

using qm::HaldenHistory;
using testing_support::ThreeKnobs;

namespace
{
// Calls the timer callback directly. While a test does not run the message loop, the history's own
// timer cannot fire between two steps, so the tick count is exact.
void tick (HaldenHistory& h, int times = 1)
{
    for (int i = 0; i < times; ++i)
        h.timerCallback();
}

// A user edit from the screen: a gesture around one change, all on the message thread.
void userSets (juce::AudioProcessorParameter& p, float value)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (value);
    p.endChangeGesture();
}

// Plays the part of host automation: a write with no gesture, from a thread that is not the
// message thread. The join ensures the write has finished before the caller looks at the result.
void setOnOtherThread (juce::AudioProcessorParameter& p, float value)
{
    std::thread t ([&] { p.setValueNotifyingHost (value); });
    t.join();
}

// Counts gesture starts per parameter index. Reading an index that never had a gesture creates a
// zero entry in the map, so a test can compare it with 0 directly.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        if (starting)
            ++begun[index];
    }
    std::map<int, int> begun;
};
} // namespace

TEST (HaldenHistory, ChangeCommitsOnTheThirdQuietTickThenUndoAndRedo)
{
    ThreeKnobs p;
    HaldenHistory h (p);

    userSets (*p.a, 0.8f);
    EXPECT_TRUE (h.pending);
    tick (h, 2);
    EXPECT_TRUE (h.undoStack.empty()) << "two quiet ticks are not enough";
    tick (h);
    ASSERT_EQ (h.undoStack.size(), 1u);
    EXPECT_FALSE (h.pending);

    h.undo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_EQ (h.redoStack.size(), 1u);
    EXPECT_FALSE (h.pending) << "the history's own writes are not user changes";

    h.redo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.8f);
    EXPECT_EQ (h.undoStack.size(), 1u);
    EXPECT_TRUE (h.redoStack.empty());

    // Stepping past either end changes nothing.
    h.redo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.8f);
    h.undo();
    // The stack held one step, which the undo before this one used up. This call finds it empty
    // and must leave the value at 0.5.
    h.undo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
}

TEST (HaldenHistory, ANewChangeAfterUndoClearsRedo)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    userSets (*p.a, 0.8f);
    tick (h, 3);
    h.undo();
    ASSERT_EQ (h.redoStack.size(), 1u);

    // The new edit is on another knob, which shows that redo is dropped for the state as a whole
    // and not per parameter.
    userSets (*p.b, 0.1f);
    tick (h, 3);
    EXPECT_TRUE (h.redoStack.empty());
    EXPECT_EQ (h.undoStack.size(), 1u);
}

TEST (HaldenHistory, OpenGestureHoldsTheCommitUntilItEnds)
{
    ThreeKnobs p;
    HaldenHistory h (p);

    p.a->beginChangeGesture();
    for (float v : { 0.6f, 0.7f, 0.9f })
    {
        p.a->setValueNotifyingHost (v);
        // Five ticks are more than the three a commit needs, so only the open gesture can be
        // holding it back.
        tick (h, 5);
    }
    EXPECT_TRUE (h.undoStack.empty()) << "a drag in progress never commits";
    p.a->endChangeGesture();

    // The fifteen ticks during the drag do not count: the quiet period starts when the gesture
    // ends, and again takes three ticks.
    tick (h, 2);
    EXPECT_TRUE (h.undoStack.empty());
    tick (h);
    ASSERT_EQ (h.undoStack.size(), 1u) << "the whole drag is one step";
    h.undo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
}

TEST (HaldenHistory, ChangeAndExactReversalMakeNoStep)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    userSets (*p.a, 0.9f);
    tick (h);
    // This arrives one tick after the first edit, before it could commit. At the third quiet tick
    // the state equals the baseline of 0.5 again, so there is nothing to store and the pending
    // flag is just cleared.
    userSets (*p.a, 0.5f);
    tick (h, 3);
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_FALSE (h.pending);
}

TEST (HaldenHistory, ManyWritesInOneCallAreOneStep)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    userSets (*p.a, 0.1f);
    userSets (*p.b, 0.2f);
    userSets (*p.c, 0.3f);
    tick (h, 3);
    ASSERT_EQ (h.undoStack.size(), 1u);
    h.undo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
    EXPECT_FLOAT_EQ (p.b->get(), 0.5f);
    EXPECT_FLOAT_EQ (p.c->get(), 0.5f);
}

TEST (HaldenHistory, HostAutomationMovesTheBaselineWithoutAStep)
{
    ThreeKnobs p;
    HaldenHistory h (p);

    // The write only raises an atomic flag. A later tick picks it up, takes the new values as the
    // baseline and clears the flag.
    setOnOtherThread (*p.b, 0.9f);
    EXPECT_TRUE (h.changedOffThread.load());
    EXPECT_FALSE (h.pending);
    tick (h, 5);
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_FALSE (h.changedOffThread.load());

    userSets (*p.a, 0.2f);
    tick (h, 3);
    ASSERT_EQ (h.undoStack.size(), 1u);
    h.undo();
    // The baseline before the edit was 0.5 for a and 0.9 for b, so that pair is what undo
    // restores.
    EXPECT_FLOAT_EQ (p.a->get(), 0.5f);
    EXPECT_FLOAT_EQ (p.b->get(), 0.9f) << "undo goes back to before the on-screen change, not before the automation";
}

TEST (HaldenHistory, ApplyStateTouchesOnlyParametersThatDiffer)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    GestureCounter counter;
    for (auto* param : p.getParameters())
        param->addListener (&counter);

    // All three knobs stand at 0.5. Only index 1 is altered, so only b may receive a gesture.
    auto target = h.captureState();
    target[1] = 0.25f;
    h.applyState (target);

    EXPECT_EQ (counter.begun[0], 0);
    EXPECT_EQ (counter.begun[1], 1);
    EXPECT_EQ (counter.begun[2], 0);
    EXPECT_FLOAT_EQ (p.b->get(), 0.25f);
    EXPECT_EQ (h.lastState, h.captureState());
    EXPECT_FALSE (h.pending);
    EXPECT_EQ (h.gestureDepth, 0) << "the history's own gestures are not counted";

    // A state longer or shorter than the parameter list is applied as far as both reach.
    h.applyState ({ 0.75f });
    EXPECT_FLOAT_EQ (p.a->get(), 0.75f);
    EXPECT_FLOAT_EQ (p.b->get(), 0.25f);
    h.applyState ({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f });
    EXPECT_FLOAT_EQ (p.c->get(), 0.3f);

    // The counter is destroyed before the processor, as locals go in reverse order, so it must not
    // stay registered.
    for (auto* param : p.getParameters())
        param->removeListener (&counter);
}

TEST (HaldenHistory, GestureDepthNeverGoesBelowZero)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    p.a->endChangeGesture();
    p.a->endChangeGesture();
    EXPECT_EQ (h.gestureDepth, 0);
    // Had the depth dropped to -2, this begin and end would return it to -2 and not to zero, and
    // the history would not see a closed gesture.
    userSets (*p.a, 0.3f);
    tick (h, 3);
    EXPECT_EQ (h.undoStack.size(), 1u) << "stray gesture ends must not block commits";
}

TEST (HaldenHistory, SnapshotSlotsStoreAndRecall)
{
    ThreeKnobs p;
    HaldenHistory h (p);

    userSets (*p.a, 0.8f);
    tick (h, 3);
    ASSERT_EQ (h.undoStack.size(), 1u);

    // B for the first time: the sound stays, A remembers it.
    h.selectSlot (1);
    EXPECT_EQ (h.currentSlot, 1);
    EXPECT_FLOAT_EQ (p.a->get(), 0.8f);
    EXPECT_EQ (h.undoStack.size(), 1u) << "an unused slot changes nothing";
    EXPECT_FALSE (h.slots[0].empty());

    userSets (*p.a, 0.2f);
    // Switching commits the pending change first.
    h.selectSlot (0);
    EXPECT_FLOAT_EQ (p.a->get(), 0.8f);
    // One step for 0.8, one for the pending 0.2 that the switch commits first, and one for the
    // switch itself make three.
    EXPECT_EQ (h.undoStack.size(), 3u) << "the edit in B and the switch back to A are one step each";

    h.selectSlot (0);
    EXPECT_EQ (h.undoStack.size(), 3u) << "selecting the active slot does nothing";

    h.selectSlot (1);
    EXPECT_FLOAT_EQ (p.a->get(), 0.2f);

    h.undo();
    EXPECT_FLOAT_EQ (p.a->get(), 0.8f) << "a slot switch is undoable";

    struct Case
    {
        int requested, expected;
    };
    // There are four slots, 0 to 3, and a request outside them is clamped: -5 gives 0 and 9 gives
    // 3.
    for (auto c : { Case { -5, 0 }, Case { 9, 3 }, Case { 2, 2 } })
    {
        h.selectSlot (c.requested);
        EXPECT_EQ (h.currentSlot, c.expected) << c.requested;
    }
}

TEST (HaldenHistory, SlotSwitchDuringADragDoesNotCommitTheDrag)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    p.a->beginChangeGesture();
    p.a->setValueNotifyingHost (0.9f);
    // Slot 1 is still unused, so the switch adds no step of its own, and the open gesture keeps
    // the edit pending.
    h.selectSlot (1);
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_TRUE (h.pending);
    p.a->endChangeGesture();
}

TEST (HaldenHistory, ResetOnTheMessageThreadIsImmediate)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    userSets (*p.a, 0.8f);
    tick (h, 3);
    h.undo();
    userSets (*p.b, 0.1f);
    tick (h, 3);
    h.selectSlot (2);
    h.selectSlot (3);
    // Left without ticks on purpose: the reset now has an undo step, stored slots and a pending
    // edit to drop.
    userSets (*p.c, 0.7f);

    h.requestReset();
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_TRUE (h.redoStack.empty());
    for (auto& s : h.slots)
        EXPECT_TRUE (s.empty());
    EXPECT_FALSE (h.pending);
    EXPECT_EQ (h.currentSlot, 3) << "the active slot stays";
    EXPECT_EQ (h.lastState, h.captureState());

    tick (h, 5);
    EXPECT_TRUE (h.undoStack.empty()) << "the reset dropped the pending change too";
}

TEST (HaldenHistory, ResetFromAnotherThreadWaitsForTheNextTick)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    userSets (*p.a, 0.8f);
    tick (h, 3);
    ASSERT_EQ (h.undoStack.size(), 1u);

    std::thread loader ([&] { h.requestReset(); });
    loader.join();
    EXPECT_EQ (h.undoStack.size(), 1u) << "containers are never touched off the message thread";
    EXPECT_TRUE (h.resetRequested.load());

    tick (h);
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_FALSE (h.resetRequested.load());
}

TEST (HaldenHistory, ItsOwnTimerCommits)
{
    ThreeKnobs p;
    HaldenHistory h (p);
    userSets (*p.a, 0.3f);

    auto* mm = juce::MessageManager::getInstance();
    // Running the message loop lets the real timer fire. The loop stops at the first commit and
    // gives up after 100 rounds of 50 ms, about five seconds.
    for (int i = 0; i < 100 && h.undoStack.empty(); ++i)
        mm->runDispatchLoopUntil (50);

    EXPECT_EQ (h.undoStack.size(), 1u);
}

TEST (HaldenHistory, UndoAndSlotsWorkOnTheProcessor)
{
    kaldra::KaldraMasterProcessor proc;
    auto& h = proc.history;
    ASSERT_EQ (h.parameterList.size(), proc.getParameters().size());
    ASSERT_GT (h.parameterList.size(), 0);

    auto* gain = proc.getParameters().getFirst();
    const float original = gain->getValue();
    // Picks a value at least 0.4 away from the start, whatever the parameter's default is, so the
    // edit is a real change.
    const float edited = original > 0.5f ? 0.1f : 0.9f;

    userSets (*gain, edited);
    tick (h, 3);
    ASSERT_EQ (h.undoStack.size(), 1u);

    h.selectSlot (1);
    // Not ticked, so the following switch must commit this edit and store it in slot 1 before it
    // recalls slot 0.
    userSets (*gain, original);
    h.selectSlot (0);
    EXPECT_FLOAT_EQ (gain->getValue(), edited);
    h.selectSlot (1);
    EXPECT_FLOAT_EQ (gain->getValue(), original);

    h.undo();
    EXPECT_FLOAT_EQ (gain->getValue(), edited);

    h.requestReset();
    EXPECT_TRUE (h.undoStack.empty());
    EXPECT_TRUE (h.redoStack.empty());
}
