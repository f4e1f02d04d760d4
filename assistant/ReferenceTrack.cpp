#include "assistant/ReferenceTrackLoader.h"
#include "engine/KaldraMasterProcessor.h"

namespace kaldra
{
namespace
{
    juce::String nameWithoutExtension (const juce::String& path)
    {
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        const int dot = name.lastIndexOfChar ('.');
        return dot > 0 ? name.substring (0, dot) : name;
    }
} // namespace

// One load: the worker fills the analysis, then publishes finished; the message thread
// reads the analysis only after it sees finished.
struct KaldraMasterProcessor::ReferenceLoad
{
    juce::String path;
    double sessionRate = 0.0;
    bool fromState = false;
    std::atomic<bool> cancelled { false }, finished { false };
    ReferenceTrackAnalysis analysis;
};

juce::String KaldraMasterProcessor::loadReferenceFile (const juce::String& path)
{
    {
        const juce::ScopedLock lock (extraStateLock);
        pendingReferencePath.clear(); // a newer choice wins over a path from an older state
    }
    startReferenceLoad (path, false);
    return {};
}

bool KaldraMasterProcessor::takeReferenceLoadResult (juce::String& message)
{
    if (! referenceLoadResultReady)
        return false;
    referenceLoadResultReady = false;
    message = referenceLoadResult;
    return true;
}

void KaldraMasterProcessor::startReferenceLoad (const juce::String& path, bool fromState)
{
    cancelReferenceLoad();
    if (referenceLoader == nullptr)
        referenceLoader = std::make_unique<juce::ThreadPool> (1);

    auto load = std::make_shared<ReferenceLoad>();
    load->path = path;
    load->sessionRate = sampleRate;
    load->fromState = fromState;
    runningReferenceLoad = load;
    referenceLoader->addJob (std::function<void()> ([this, load]
    {
        if (! load->cancelled.load())
        {
            load->analysis = analyseReferenceFile (load->path, load->sessionRate, load->cancelled);
            auto& a = load->analysis;
            if (a.refusal.isEmpty() && ! a.cancelled)
                a.playback = makeAudition (a.audio, a.audioRate, load->sessionRate);
        }
        load->finished.store (true, std::memory_order_release);
        triggerAsyncUpdate();
    }));
}

void KaldraMasterProcessor::cancelReferenceLoad()
{
    if (runningReferenceLoad == nullptr)
        return;
    runningReferenceLoad->cancelled.store (true);
    disposeOnLoaderThread (std::move (runningReferenceLoad));
}

void KaldraMasterProcessor::commitFinishedReferenceLoad()
{
    if (runningReferenceLoad == nullptr || ! runningReferenceLoad->finished.load (std::memory_order_acquire))
        return;
    auto load = std::move (runningReferenceLoad);
    // A state's reload reports nothing; a refusal changes nothing.
    if (! load->fromState)
    {
        referenceLoadResult = load->analysis.refusal;
        referenceLoadResultReady = true;
    }
    if (load->analysis.refusal.isEmpty() && ! load->analysis.cancelled)
        commitReference (*load);
    disposeOnLoaderThread (std::move (load));
}

void KaldraMasterProcessor::disposeOnLoaderThread (std::shared_ptr<ReferenceLoad> load)
{
    // Freeing ten minutes of audio takes longer than the message thread may wait.
    referenceLoader->addJob (std::function<void()> ([held = std::move (load)]() mutable { held.reset(); }));
}

void KaldraMasterProcessor::commitReference (ReferenceLoad& load)
{
    auto& a = load.analysis;
    {
        const juce::ScopedLock lock (referenceLock);
        std::swap (referenceSource, a.audio);
        referenceSourceRate = a.audioRate;
        if (sampleRate == load.sessionRate)
        {
            const juce::SpinLock::ScopedLockType swap (referenceBusy);
            std::swap (referencePlayback, a.playback);
        }
        else
            resampleReferenceAudio(); // the host changed the rate while the file was decoding
    }
    referenceName = nameWithoutExtension (load.path);
    {
        const juce::ScopedLock lock (extraStateLock);
        referenceFilePath = load.path;
    }
    referenceOverview = std::move (a.overview);
    referenceTrackLufs.store (a.loudnessLufs);
    hasReferenceTrack.store (true);

    // After a state load the state's own captured reference and match curves win; they are
    // read now, under the lock, so a state loaded while the file was decoding counts too.
    const juce::ScopedLock lock (extraStateLock);
    const bool keepCapture = load.fromState && hasCapturedReference;
    const bool keepMatch = load.fromState && hasMatchReference;
    const float capturedLufs = capturedReferenceLufs;
    float capturedCurve[10];
    std::copy (std::begin (capturedReferenceCurve), std::end (capturedReferenceCurve), capturedCurve);
    float match[30];
    std::copy (std::begin (matchReference), std::end (matchReference), match);

    storeCapturedReference (a.bandLevels, a.loudnessLufs);

    if (keepCapture)
    {
        capturedReferenceLufs = capturedLufs;
        std::copy (std::begin (capturedCurve), std::end (capturedCurve), capturedReferenceCurve);
    }
    if (keepMatch)
    {
        std::copy (std::begin (match), std::end (match), matchReference);
        updateMatchEq();
    }
}

void KaldraMasterProcessor::resampleReferenceAudio()
{
    const juce::ScopedLock lock (referenceLock);
    auto fresh = makeAudition (referenceSource, referenceSourceRate, sampleRate);
    {
        const juce::SpinLock::ScopedLockType swap (referenceBusy);
        std::swap (fresh, referencePlayback);
    }
}

void KaldraMasterProcessor::clearReferenceTrack()
{
    cancelReferenceLoad();
    {
        const juce::ScopedLock lock (referenceLock);
        referenceSource.setSize (2, 0);
    }
    resampleReferenceAudio();
    hasReferenceTrack.store (false);
    referenceTrackLufs.store (-100.0f);
    referenceName.clear();
    {
        const juce::ScopedLock lock (extraStateLock);
        referenceFilePath.clear();
        pendingReferencePath.clear(); // a cleared reference must not come back from an old state
    }
    referenceOverview.clear();
    int expected = (int) ListenSource::reference;
    listenSource.compare_exchange_strong (expected, (int) ListenSource::master);
}

void KaldraMasterProcessor::reloadPendingReference()
{
    juce::String path;
    {
        const juce::ScopedLock lock (extraStateLock);
        if (pendingReferencePath.isEmpty() || pendingReferencePath == referenceFilePath)
            return;
        path = pendingReferencePath;
        pendingReferencePath.clear();
    }
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;
    startReferenceLoad (path, true);
}
} // namespace kaldra
