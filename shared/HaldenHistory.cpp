/*
 * Keeps undo, redo and slot snapshots of the processor's parameter values, each a list in
 * parameterList order. Listener callbacks only note that something changed; the timer waits for
 * gestures to end and values to settle, then files the previous lastState as one undo step.
 * Threads other than the message thread just leave flags for the timer to act on.
 */
#include "shared/HaldenHistory.h"

namespace qm
{
HaldenHistory::HaldenHistory (juce::AudioProcessor& processorToWatch)
    : processor (processorToWatch)
{
    for (auto* p : processor.getParameters())
    {
        parameterList.add (p);
        p->addListener (this);
    }

    lastState = captureState();
    startTimer (100);
}

HaldenHistory::~HaldenHistory()
{
    // The timer and the listener lists refer to this object, so both must let go before it is
    // destroyed.
    stopTimer();

    for (auto* p : parameterList)
        p->removeListener (this);
}

bool HaldenHistory::onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

bool HaldenHistory::differ (const State& a, const State& b)
{
    if (a.size() != b.size())
        return true;

    // Not-a-number never equals anything, so it always counts as a change.
    for (size_t i = 0; i < a.size(); ++i)
        if (! (a[i] == b[i]))
            return true;

    return false;
}

//==============================================================================
void HaldenHistory::parameterValueChanged (int, float)
{
    // Changes made by applyState must not count as new edits.
    if (restoring.load())
        return;

    if (onMessageThread())
    {
        pending = true;
        // Each change restarts the wait, so a run of quick changes becomes one undo step.
        quietTicks = 0;
    }
    else
    {
        changedOffThread.store (true);
    }
}

void HaldenHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (restoring.load() || ! onMessageThread())
        return;

    quietTicks = 0;

    if (gestureIsStarting)
        ++gestureDepth;
    else
        gestureDepth = juce::jmax (0, gestureDepth - 1);
}

void HaldenHistory::timerCallback()
{
    if (resetRequested.exchange (false))
        reset();

    if (pending)
    {
        if (gestureDepth != 0)
            return;

        // Commits on the third quiet tick, roughly 200 to 300 ms after the last change.
        if (++quietTicks > 2)
            commitIfChanged();
    }
    else if (changedOffThread.exchange (false))
    {
        // Changes from other threads, such as automation, move the baseline without adding an undo
        // step.
        lastState = captureState();
    }
}

//==============================================================================
HaldenHistory::State HaldenHistory::captureState() const
{
    State s;
    s.reserve ((size_t) parameterList.size());

    for (auto* p : parameterList)
        s.push_back (p->getValue());

    return s;
}

void HaldenHistory::commitIfChanged()
{
    pending = false;
    auto current = captureState();

    if (differ (current, lastState))
    {
        undoStack.push_back (std::move (lastState));
        redoStack.clear();
        lastState = std::move (current);
    }
}

void HaldenHistory::reset()
{
    undoStack.clear();
    redoStack.clear();

    for (auto& s : slots)
        s.clear();

    pending = false;
    lastState = captureState();
}

void HaldenHistory::requestReset()
{
    if (onMessageThread())
        reset();
    else
        resetRequested.store (true);
}

void HaldenHistory::applyState (const State& values)
{
    // The earlier flag value is put back at the end, so a nested call does not clear it too soon.
    const bool wasRestoring = restoring.exchange (true);
    const auto n = juce::jmin ((size_t) parameterList.size(), values.size());

    for (size_t i = 0; i < n; ++i)
    {
        auto* p = parameterList.getUnchecked ((int) i);
        const float target = values[i];

        if (p->getValue() == target)
            continue;

        p->beginChangeGesture();
        p->setValueNotifyingHost (target);
        p->endChangeGesture();
    }

    // Read back rather than copied, since a parameter may round the value it was given.
    lastState = captureState();
    restoring.store (wasRestoring);
}

void HaldenHistory::step (std::deque<State>& from, std::deque<State>& to)
{
    if (from.empty())
        return;

    // With from holding A, B and the current state C, C goes to the other stack, B is restored and
    // A remains.
    to.push_back (lastState);
    auto target = std::move (from.back());
    from.pop_back();
    applyState (target);
}

void HaldenHistory::selectSlot (int n)
{
    n = juce::jlimit (0, numSlots - 1, n);

    if (n == currentSlot)
        return;

    // Files an unfinished edit as its own step before the slot change adds another.
    if (pending && gestureDepth == 0)
        commitIfChanged();

    slots[(size_t) currentSlot] = captureState();
    currentSlot = n;

    const auto& target = slots[(size_t) n];

    // An empty slot has nothing to restore, so the current values simply carry on in it.
    if (! target.empty() && differ (target, lastState))
    {
        undoStack.push_back (lastState);
        redoStack.clear();
        // The copy stays intact even if a listener changes the slots during the restore.
        const auto copy = target;
        applyState (copy);
    }
}
} // namespace qm
