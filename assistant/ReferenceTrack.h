#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "assistant/BandAnalyser.h"

namespace kaldra
{
/** A finished track loaded for comparison: its source audio, the audition buffer at the session
    rate, the overview the editor draws, the play cursor and the file paths a state remembers.

    Threads and locks:
    - referenceSource and referenceSourceRate: message thread and prepareToPlay, under referenceLock.
    - referencePlayback: replaced by those threads under referenceLock and, for the swap itself,
      referenceBusy; the audio thread reads it only inside referenceBusy.tryEnter(), never waiting.
    - referenceFilePath and pendingReferencePath: under the processor's saved-state lock, which is
      handed in because a state save or load reads them together with the assistant's curves.
    - referenceName, referenceOverview and the load in progress: message thread only.
    - referencePlayIndex: audio thread only. The atomics: any thread. */
class ReferenceTrack
{
public:
    /** stateLock guards the paths; onLoadFinished is called from the loader's thread once a load
        has finished, and must get commitFinishedLoad called on the message thread. */
    ReferenceTrack (juce::CriticalSection& stateLock, std::function<void()> onLoadFinished);
    ~ReferenceTrack();

    //==============================================================================
    /** Starts loading a file as the reference at the session rate; a load already running is
        cancelled, and a path still pending from an older state is forgotten. */
    void load (const juce::String& path, double sessionRate);
    /** True from load (or a state's reload) until its result is committed. */
    [[nodiscard]] bool isLoading() const noexcept { return runningLoad != nullptr; }
    /** Once per finished load started by load: true, with message set to the empty string on
        success or to the refusal message. False while nothing new finished. */
    bool takeLoadResult (juce::String& message);

    /** What a committed load hands on to the assistant: the file's bands and loudness, and
        whether it came from a state's reload (whose own curves then win). */
    struct Committed
    {
        std::array<float, BandAnalyser::numBands> bandLevels {};
        float loudnessLufs = -100.0f;
        bool fromState = false;
    };
    /** Message thread: commits a load that has finished, if any; a refusal or a cancelled load
        changes nothing and yields nothing. */
    std::optional<Committed> commitFinishedLoad (double sessionRate);

    /** Starts loading pendingReferencePath when it names another existing file than the current one. */
    void reloadPending (double sessionRate);
    /** Remakes the audition buffer for the session rate (message thread or prepareToPlay). */
    void resample (double sessionRate);
    /** Drops the file and cancels a load still running. */
    void clear (double sessionRate);
    /** Cancels a running load and stops the loader's thread; the owner calls this before it goes,
        since the loader calls back into it. */
    void stopLoader();

    /** The remembered paths, read and written under the state lock. */
    [[nodiscard]] juce::String getFilePath() const;
    void setPendingPath (const juce::String& path);

    //==============================================================================
    juce::CriticalSection referenceLock;
    juce::SpinLock referenceBusy;
    juce::AudioBuffer<float> referenceSource;
    double referenceSourceRate = 0.0;
    juce::AudioBuffer<float> referencePlayback;
    juce::String referenceName, referenceFilePath, pendingReferencePath;
    std::vector<float> referenceOverview;
    std::atomic<bool> hasReferenceTrack { false };
    std::atomic<float> referenceTrackLufs { -100.0f };

    /** Where the audition plays, in samples of referencePlayback (audio thread). */
    int referencePlayIndex = 0;
    /** The play position as a fraction of the buffer, published by the audio thread. */
    std::atomic<float> referencePlayPosition { 0.0f };
    /** A fraction of the buffer to jump to, or negative; taken by the audio thread. */
    std::atomic<float> referenceSeekRequest { -1.0f };
    /** Slices whose reference audition was skipped because the buffer was being swapped. */
    std::atomic<juce::uint32> referenceSkippedSlices { 0 };

private:
    struct Load;
    void startLoad (const juce::String& path, bool fromState, double sessionRate);
    void cancelLoad();
    void commit (Load& load, double sessionRate);
    void disposeOnLoaderThread (std::shared_ptr<Load> load);

    juce::CriticalSection& stateLock;
    std::function<void()> onLoadFinished;
    // The load in progress (message thread); its worker holds a share of it.
    std::shared_ptr<Load> runningLoad;
    juce::String loadResult;
    bool loadResultReady = false;
    std::unique_ptr<juce::ThreadPool> loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceTrack)
};
} // namespace kaldra
