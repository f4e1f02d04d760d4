/*
 * Loads a comparison track in the background and puts it in place for playback. startLoad queues a
 * job on a one-thread pool; once that job is marked finished, commitFinishedLoad takes its audio
 * and figures, or its refusal message. Jobs that are cancelled or used up go back to the pool to
 * be freed. Changes to the session rate and clearing go through resample, which builds the new
 * buffer first and swaps it in last.
 */
#include "assistant/ReferenceTrack.h"
#include "assistant/ReferenceTrackLoader.h"

namespace kaldra
{
namespace
{
    // Cuts at the last dot only: "/music/Set.v2.wav" becomes "Set.v2". A leading dot is kept, so
    // ".wav" does not turn into an empty name.
    juce::String nameWithoutExtension (const juce::String& path)
    {
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        const int dot = name.lastIndexOfChar ('.');
        return dot > 0 ? name.substring (0, dot) : name;
    }
} // namespace

// One load: the worker fills the analysis, then publishes finished; the message thread
// reads the analysis only after it sees finished.
struct ReferenceTrack::Load
{
    juce::String path;
    // The rate the worker makes the audition for; commit compares it with the rate in force by
    // then.
    double sessionRate = 0.0;
    bool fromState = false;
    // cancelled goes from the message thread to the worker, finished the other way.
    std::atomic<bool> cancelled { false }, finished { false };
    ReferenceTrackAnalysis analysis;
};

ReferenceTrack::ReferenceTrack (juce::CriticalSection& lockForState, std::function<void()> whenLoadFinished)
    : stateLock (lockForState), onLoadFinished (std::move (whenLoadFinished))
{
}

ReferenceTrack::~ReferenceTrack()
{
    // Queued jobs capture this, so the pool has to go before the members they use.
    stopLoader();
}

void ReferenceTrack::stopLoader()
{
    // The order matters: cancelling lets a running decode leave its loop early, and it still needs
    // the pool to queue the disposal.
    cancelLoad();
    loader.reset();
}

juce::String ReferenceTrack::getFilePath() const
{
    const juce::ScopedLock lock (stateLock);
    return referenceFilePath;
}

void ReferenceTrack::setPendingPath (const juce::String& path)
{
    const juce::ScopedLock lock (stateLock);
    pendingReferencePath = path;
}

void ReferenceTrack::load (const juce::String& path, double sessionRate)
{
    setPendingPath ({}); // a newer choice wins over a path from an older state
    startLoad (path, false, sessionRate);
}

bool ReferenceTrack::takeLoadResult (juce::String& message)
{
    if (! loadResultReady)
        return false;
    // Cleared on reading, so a result is reported once.
    loadResultReady = false;
    message = loadResult;
    return true;
}

void ReferenceTrack::startLoad (const juce::String& path, bool fromState, double sessionRate)
{
    cancelLoad();
    // Created on first use. With a single thread, a new load starts only after the cancelled one
    // has returned.
    if (loader == nullptr)
        loader = std::make_unique<juce::ThreadPool> (1);

    auto job = std::make_shared<Load>();
    job->path = path;
    job->sessionRate = sessionRate;
    job->fromState = fromState;
    runningLoad = job;
    // The lambda holds its own share of the job, so the analysis outlives a cancelLoad that drops
    // runningLoad.
    loader->addJob (std::function<void()> ([this, job] {
        if (! job->cancelled.load())
        {
            job->analysis = analyseReferenceFile (job->path, job->sessionRate, job->cancelled);
            auto& a = job->analysis;
            // The audition buffer is made here so that the commit normally only has to swap it in.
            if (a.refusal.isEmpty() && ! a.cancelled)
                a.playback = makeAudition (a.audio, a.audioRate, job->sessionRate);
        }
        // Must follow the last write to the analysis, since the release pairs with the acquire in
        // commitFinishedLoad, and must precede the callback, or a commit triggered by it could
        // find nothing finished.
        job->finished.store (true, std::memory_order_release);
        onLoadFinished();
    }));
}

void ReferenceTrack::cancelLoad()
{
    if (runningLoad == nullptr)
        return;
    runningLoad->cancelled.store (true);
    // The move empties runningLoad, so isLoading turns false at once even while the worker is
    // still winding down.
    disposeOnLoaderThread (std::move (runningLoad));
}

std::optional<ReferenceTrack::Committed> ReferenceTrack::commitFinishedLoad (double sessionRate)
{
    if (runningLoad == nullptr || ! runningLoad->finished.load (std::memory_order_acquire))
        return std::nullopt;
    auto job = std::move (runningLoad);
    // A state's reload reports nothing; a refusal changes nothing.
    if (! job->fromState)
    {
        // An empty refusal doubles as the success message that takeLoadResult hands out.
        loadResult = job->analysis.refusal;
        loadResultReady = true;
    }
    std::optional<Committed> committed;
    if (job->analysis.refusal.isEmpty() && ! job->analysis.cancelled)
    {
        commit (*job, sessionRate);
        committed = Committed { job->analysis.bandLevels, job->analysis.loudnessLufs, job->fromState };
    }
    // After a commit the job holds the previous source audio, and usually the previous playback
    // buffer, so the old track is freed on the loader's thread too.
    disposeOnLoaderThread (std::move (job));
    return committed;
}

// Needs an existing pool, which startLoad ensures by creating it before it sets runningLoad. On
// the single thread this runs after the load job itself, so the last share is released there.
void ReferenceTrack::disposeOnLoaderThread (std::shared_ptr<Load> job)
{
    // Freeing ten minutes of audio takes longer than the message thread may wait.
    loader->addJob (std::function<void()> ([held = std::move (job)]() mutable { held.reset(); }));
}

void ReferenceTrack::commit (Load& job, double sessionRate)
{
    auto& a = job.analysis;
    {
        // Lock order is referenceLock first, then referenceBusy. resample below takes
        // referenceLock again, which works because juce::CriticalSection is re-entrant.
        const juce::ScopedLock lock (referenceLock);
        std::swap (referenceSource, a.audio);
        referenceSourceRate = a.audioRate;
        if (sessionRate == job.sessionRate)
        {
            const juce::SpinLock::ScopedLockType swap (referenceBusy);
            std::swap (referencePlayback, a.playback);
        }
        else
            resample (sessionRate); // the host changed the rate while the file was decoding
    }
    referenceName = nameWithoutExtension (job.path);
    {
        const juce::ScopedLock lock (stateLock);
        referenceFilePath = job.path;
    }
    referenceOverview = std::move (a.overview);
    referenceTrackLufs.store (a.loudnessLufs);
    // Set last, once audio, name, path and loudness are in place.
    hasReferenceTrack.store (true);
}

void ReferenceTrack::resample (double sessionRate)
{
    const juce::ScopedLock lock (referenceLock);
    // The slow work happens before the spin lock is taken, and the old buffer, now in fresh, is
    // freed after it is released, so the audio thread misses the buffer only for the swap.
    auto fresh = makeAudition (referenceSource, referenceSourceRate, sessionRate);
    {
        const juce::SpinLock::ScopedLockType swap (referenceBusy);
        std::swap (fresh, referencePlayback);
    }
}

void ReferenceTrack::clear (double sessionRate)
{
    cancelLoad();
    {
        const juce::ScopedLock lock (referenceLock);
        referenceSource.setSize (2, 0);
    }
    // With zero source frames makeAudition returns an empty buffer, so this swaps the old audition
    // out.
    resample (sessionRate);
    hasReferenceTrack.store (false);
    referenceTrackLufs.store (-100.0f);
    referenceName.clear();
    {
        const juce::ScopedLock lock (stateLock);
        referenceFilePath.clear();
        pendingReferencePath.clear(); // a cleared reference must not come back from an old state
    }
    referenceOverview.clear();
}

void ReferenceTrack::reloadPending (double sessionRate)
{
    juce::String path;
    {
        const juce::ScopedLock lock (stateLock);
        if (pendingReferencePath.isEmpty() || pendingReferencePath == referenceFilePath)
            return;
        path = pendingReferencePath;
        // Forgotten before the file is checked, so a path that no longer exists is not tried
        // again.
        pendingReferencePath.clear();
    }
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;
    // Passing true keeps the outcome out of takeLoadResult and marks the commit as coming from a
    // state.
    startLoad (path, true, sessionRate);
}
} // namespace kaldra
