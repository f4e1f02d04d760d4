#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <deque>
#include <vector>

namespace qm
{
/** Undo/redo of whole parameter states plus four snapshot slots (A to D).

    Watches every parameter of a processor. Changes made on the message thread
    become one undo step once three 100 ms ticks pass without further change or
    gesture events; changes from other threads (host automation) only move the
    baseline. Everything except the parameter callbacks and requestReset() runs
    on the message thread.
*/
class HaldenHistory : public juce::AudioProcessorParameter::Listener,
                      public juce::Timer
{
public:
    /** One normalised value per parameter, in the processor's parameter order. */
    using State = std::vector<float>;

    /** Starts watching every parameter the processor has now. */
    explicit HaldenHistory (juce::AudioProcessor& processorToWatch);
    ~HaldenHistory() override;

    //==============================================================================
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void timerCallback() override;

    //==============================================================================
    /** The current normalised value of every watched parameter. */
    State captureState() const;

    /** Ends a pending change: one undo step when the values moved since the baseline. */
    void commitIfChanged();

    /** Empties both stacks and all slots; the current values become the baseline. */
    void reset();

    /** Resets now when called on the message thread, otherwise at the next tick.
        Safe from any thread; the state loader calls it after every load. */
    void requestReset();

    /** Moves one state from `from` to `to`: undo is step (undoStack, redoStack). */
    void step (std::deque<State>& from, std::deque<State>& to);

    /** step (undoStack, redoStack). */
    void undo() { step (undoStack, redoStack); }

    /** step (redoStack, undoStack). */
    void redo() { step (redoStack, undoStack); }

    /** Switches to snapshot slot n (clamped to 0..3); an undoable step when it changes the sound. */
    void selectSlot (int n);

    /** Writes a state into the parameters, touching only those that differ. */
    void applyState (const State& values);

    /** Whether a user change waits for its commit and no gesture is open, as the
        undo/redo buttons and shortcuts check before stepping. */
    bool shouldCommitBeforeStepping() const noexcept { return pending && gestureDepth == 0; }

    //==============================================================================
    static constexpr int numSlots = 4;

    /** Whose parameters are watched. */
    juce::AudioProcessor& processor;
    /** Every parameter of the processor at construction, in order. */
    juce::Array<juce::AudioProcessorParameter*> parameterList;
    /** Earlier states, newest at the back. */
    std::deque<State> undoStack;
    /** Undone states, newest at the back. */
    std::deque<State> redoStack;
    /** Snapshot slots A to D; an empty state means the slot was not used yet. */
    std::array<State, numSlots> slots;
    /** The active slot, 0 = A. */
    int currentSlot = 0;
    /** The committed baseline. */
    State lastState;
    /** A message-thread change is not committed yet. */
    bool pending = false;
    /** Set while the history writes parameters itself, so its own writes are ignored. */
    std::atomic<bool> restoring { false };
    /** Change gestures open on the message thread. */
    int gestureDepth = 0;
    /** Ticks since the last change or gesture event. */
    int quietTicks = 0;
    /** A parameter changed on another thread. */
    std::atomic<bool> changedOffThread { false };
    /** A reset asked for from another thread; honoured at the next tick. */
    std::atomic<bool> resetRequested { false };

private:
    static bool onMessageThread();
    static bool differ (const State& a, const State& b);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HaldenHistory)
};
} // namespace qm
