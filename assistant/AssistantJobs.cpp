/*
 * Runs the assistant's jobs from one shared message-thread timer. A start method clears the
 * analyser, sets assistantState and starts the timer; each tick with fresh, audible audio then
 * feeds the analyser and moves the progress, until the job stores its curves or applies the
 * target. Listening does not stop there: applying the target switches the state to loudness
 * fine-tuning and the same timer carries on. The jobs share the analyser, state and progress, so a
 * job that starts replaces the one that was running.
 */
#include "assistant/Assistant.h"
#include "engine/AnalysisRing.h"
#include "engine/LoudnessMeter.h"
#include "engine/MatchEqModule.h"
#include "engine/ParameterValues.h"

#include <cmath>

namespace kaldra
{
namespace
{
    // At 20 ticks a second, the progress steps in timerCallback make capturing last about 10
    // seconds (0.005 a tick), and learning and listening about 8 each, counting only ticks with
    // audio.
    constexpr int timerIntervalMs = 50;
}

Assistant::Assistant (Links processorLinks) : links (processorLinks)
{
    // Both buffers must hold at least BandAnalyser::blockSize samples, since feedAnalyser copies
    // that many into each.
    captureLeft.assign (8192, 0.0f);
    captureRight.assign (8192, 0.0f);
}

Assistant::~Assistant()
{
    // Stopped here, while the members that timerCallback uses still exist.
    stopTimer();
}

bool Assistant::matchDesignIsStaleAt (double sampleRate) const noexcept
{
    // The design rate starts at 0, so curves that have had no design yet count as stale at every
    // real rate. Without curves there is nothing to redo.
    return matchDesignRate.load() != sampleRate && (hasMatchReference || hasMatchSource);
}

void Assistant::startReferenceCapture()
{
    // The explanation belongs to the last applied target: this job applies none.
    assistantReport.clear();
    analyser.reset();
    assistantProgress = 0.0f;
    links.inputMeter.resetRequested.store (true);
    assistantState = AssistantState::capturingReference;
    statusText = "Capturing reference... play the loudest part of a finished track.";
    // Taking the current count means the first tick already needs audio processed after this call.
    lastTickBlockCount = links.processedBlockCount.load();
    startTimer (timerIntervalMs);
}

void Assistant::startLearning()
{
    // The explanation belongs to the last applied target: this job applies none.
    assistantReport.clear();
    // The input meter is left alone here, because this job stores band levels and no loudness.
    analyser.reset();
    assistantProgress = 0.0f;
    assistantState = AssistantState::learningTrack;
    statusText = "Learning your track... keep its loudest part playing.";
    lastTickBlockCount = links.processedBlockCount.load();
    startTimer (timerIntervalMs);
}

void Assistant::startListening (int targetIndex)
{
    {
        const juce::ScopedLock lock (links.stateLock);
        assistantTarget = targetIndex < 0 ? 0 : juce::jmin (targetIndex, capturedReferenceTargetIndex);
    }
    if (assistantTarget >= capturedReferenceTargetIndex && ! hasCapturedReference)
    {
        statusText = "No reference captured yet: play a reference track and press Capture Ref first.";
        return;
    }
    analyser.reset();
    assistantProgress = 0.0f;
    links.inputMeter.resetRequested.store (true);
    assistantState = AssistantState::listening;
    statusText = "Listening to your track... keep playback running.";
    lastTickBlockCount = links.processedBlockCount.load();
    startTimer (timerIntervalMs);
}

void Assistant::cancelAssistant()
{
    // Parameters already written by applyAssistantTarget keep their values; only the job ends.
    stopTimer();
    assistantState = AssistantState::idle;
    assistantProgress = 0.0f;
    statusText = "Assistant cancelled.";
}

void Assistant::feedAnalyser()
{
    const int n = BandAnalyser::blockSize;
    // Each tick takes the newest 8192 samples, so the blocks overlap: at 48 kHz, 50 ms brings only
    // 2400 new ones. The mono mix is then written over captureLeft.
    links.inputRing.copyLatest (captureLeft.data(), captureRight.data(), n);
    for (int i = 0; i < n; ++i)
        captureLeft[(size_t) i] = (captureLeft[(size_t) i] + captureRight[(size_t) i]) * 0.5f;
    analyser.addBlock (captureLeft.data(), links.sampleRate.load());
}

void Assistant::storeCapturedReference (const std::array<float, BandAnalyser::numBands>& bandLevels, float loudnessLufs)
{
    const auto octaves = groupIntoOctaves (bandLevels);
    const juce::ScopedLock lock (links.stateLock); // the host may save the state meanwhile
    // These are the same four octaves that applyAssistantTarget averages. The curve is stored
    // relative to them, so the reference's playback level drops out.
    float mean = 0.0f;
    mean += octaves[3];
    mean += octaves[4];
    mean += octaves[5];
    mean += octaves[6];
    mean *= 0.25f;
    for (int k = 0; k < 10; ++k)
        capturedReferenceCurve[k] = octaves[(size_t) k] - mean;
    capturedReferenceLufs = juce::jlimit (-20.0f, -4.0f, loudnessLufs);
    hasCapturedReference = true;
    std::copy (bandLevels.begin(), bandLevels.end(), matchReference);
    hasMatchReference = true;
    updateMatchEq();
}

void Assistant::adoptReferenceFile (const ReferenceTrack::Committed& committed)
{
    // After a state load the state's own captured reference and match curves win; they are
    // read now, under the lock, so a state loaded while the file was decoding counts too.
    const juce::ScopedLock lock (links.stateLock);
    // A file that does not come from a state replaces both parts. For one that does, each part is
    // judged alone: a state with a captured curve but no match reference keeps the first and takes
    // the second from the file. The copies are needed because storeCapturedReference overwrites
    // everything.
    const bool keepCapture = committed.fromState && hasCapturedReference;
    const bool keepMatch = committed.fromState && hasMatchReference;
    const float capturedLufs = capturedReferenceLufs;
    float capturedCurve[10];
    std::copy (std::begin (capturedReferenceCurve), std::end (capturedReferenceCurve), capturedCurve);
    float match[30];
    std::copy (std::begin (matchReference), std::end (matchReference), match);

    storeCapturedReference (committed.bandLevels, committed.loudnessLufs);

    if (keepCapture)
    {
        capturedReferenceLufs = capturedLufs;
        std::copy (std::begin (capturedCurve), std::end (capturedCurve), capturedReferenceCurve);
    }
    if (keepMatch)
    {
        std::copy (std::begin (match), std::end (match), matchReference);
        // The bells are designed again, because the call inside storeCapturedReference used the
        // file's curve.
        updateMatchEq();
    }
}

void Assistant::timerCallback()
{
    // A tick counts only when the host has processed audio since the last one: a stopped
    // host leaves frozen meter values behind, which must not drive a job to its end.
    const auto blocks = links.processedBlockCount.load();
    const bool freshAudio = blocks != lastTickBlockCount;
    lastTickBlockCount = blocks;

    const float momentary = assistantState == AssistantState::fineTuningLoudness ? links.outputMeter.momentaryLufs.load()
                                                                                 : links.inputMeter.momentaryLufs.load();
    // The negated comparison makes a NaN reading wait as well. Progress and tick counts hold their
    // values meanwhile and go on when audio returns.
    if (! freshAudio || ! (momentary > -50.0f))
    {
        statusText = "Waiting for audio... start playback.";
        return;
    }

    switch (assistantState)
    {
        case AssistantState::capturingReference:
            statusText = "Capturing reference... keep the reference track playing.";
            feedAnalyser();
            assistantProgress += 0.005f;
            if (assistantProgress >= 1.0f)
            {
                stopTimer();
                storeCapturedReference (analyser.getBandLevels(), links.inputMeter.integratedLufs.load());
                {
                    const juce::ScopedLock lock (links.stateLock);
                    assistantTarget = capturedReferenceTargetIndex;
                }
                assistantProgress = 1.0f;
                assistantState = AssistantState::done;
                statusText = "Reference captured (" + juce::String (capturedReferenceLufs, 1)
                           + " LUFS). Now play YOUR track and press Listen to match it.";
            }
            break;

        case AssistantState::learningTrack:
            statusText = "Learning your track... keep its loudest part playing.";
            feedAnalyser();
            assistantProgress += 0.00625f;
            if (assistantProgress >= 1.0f)
            {
                stopTimer();
                const auto levels = analyser.getBandLevels();
                {
                    const juce::ScopedLock lock (links.stateLock);
                    std::copy (levels.begin(), levels.end(), matchSource);
                    hasMatchSource = true;
                }
                updateMatchEq();
                assistantProgress = 1.0f;
                assistantState = AssistantState::done;
                statusText = hasMatchReference
                               ? "Your track is learned. Switch Match EQ on and set how much of the reference's tone you want."
                               : "Your track is learned. Now capture a reference (Capture Ref, or load a reference file).";
            }
            break;

        case AssistantState::listening:
            statusText = "Listening to your track... keep playback running.";
            feedAnalyser();
            assistantProgress += 0.00375f;
            // Reached after about 160 ticks. The rest of the bar belongs to fine-tuning, which
            // applyAssistantTarget starts by changing the state.
            if (assistantProgress >= 0.6f)
                applyAssistantTarget();
            break;

        case AssistantState::fineTuningLoudness:
            statusText = "Fine-tuning loudness (pass " + juce::String (loudnessPass + 1) + ")...";
            // 100 ticks add 0.13, so after about three passes the bar stands at 0.99 and waits
            // there until runLoudnessPass finishes the job.
            assistantProgress = juce::jmin (assistantProgress + 0.0013f, 0.99f);
            // Five seconds of audio for each measurement. runLoudnessPass then either zeroes the
            // ticks for another round or stops the timer.
            if (++loudnessTicks >= 100)
                runLoudnessPass();
            break;

        default:
            break;
    }
}
} // namespace kaldra
