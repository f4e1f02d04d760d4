/*
 * Mixes what is heard: the master under a streaming preview gain, the delayed dry signal or a
 * loaded reference, crossfaded by three ramps and optionally matched in level. prepare must run
 * first, since it sizes the dry ring. For each block pushDry writes at dryWritePosition, then
 * process with the same n reads behind that position and moves it on. Settings and loudness arrive
 * through atomics, and the reference buffer is read under a lock that is tried but never waited
 * for. Offline, the ramps snap to the plain master.
 */
#include "engine/ListeningStage.h"
#include "assistant/ReferenceTrack.h"
#include "engine/Levels.h"
#include "engine/Listening.h"
#include "engine/LoudnessMeter.h"
#include "engine/ModuleTypes.h"

#include <cmath>

namespace kaldra
{
namespace
{
    template <typename Ramp>
    void setRampTarget (Ramp& ramp, float target, bool snap) noexcept
    {
        // An offline render must be exactly the master, even without a new prepareToPlay.
        if (snap)
            ramp.setCurrentAndTargetValue (target);
        else
            ramp.setTargetValue (target);
    }
} // namespace

// Remembers one level and its gain, so the std::pow in decibelsToGain runs only when the level
// changes from the previous call.
float ListeningStage::GainOfDecibels::operator() (float newDb) noexcept
{
    // A level that is not a number never equals the cached one, so it is converted every time.
    if (newDb != db)
    {
        db = newDb;
        gain = decibelsToGain (newDb);
    }
    return gain;
}

ListeningStage::ListeningStage (const LoudnessMeter& input, const LoudnessMeter& output, ReferenceTrack& referenceTrack) noexcept
    : inputMeter (input), outputMeter (output), track (referenceTrack)
{
}

// Starts at rest on the master, so the first block is not faded in. It resizes the ring, so it
// must not run alongside pushDry or process.
void ListeningStage::prepare (double sampleRate)
{
    const auto startRamp = [sampleRate] (Ramp& ramp, double seconds, float start) {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (start);
    };
    startRamp (streamingGain, 0.3, 1.0f);
    startRamp (masterGain, 0.12, 1.0f);
    startRamp (originalGain, 0.12, 0.0f);
    startRamp (referenceGain, 0.12, 0.0f);

    // A power of two lets a bit mask wrap positions. At 48000 Hz, 16384 + 19200 = 35584 rounds up
    // to 65536.
    dryDelayLength = juce::nextPowerOfTwo (16384 + (int) (0.4 * sampleRate));
    for (auto& ring : dryDelay)
        ring.assign ((size_t) dryDelayLength, 0.0f);
    dryWritePosition = 0;
}

// Leaves dryWritePosition at the block's first sample, because process still needs it there to
// line the dry signal up with the master.
void ListeningStage::pushDry (const float* left, const float* right, int n) noexcept
{
    const int mask = dryDelayLength - 1;
    for (int i = 0; i < n; ++i)
    {
        const int pos = (dryWritePosition + i) & mask;
        dryDelay[0][(size_t) pos] = left[i];
        dryDelay[1][(size_t) pos] = right[i];
    }
}

void ListeningStage::process (float* left, float* right, int n, int dryDelaySamples, float inputGainDb, bool offline) noexcept
{
    if (restsAtTheMaster (offline))
    {
        // What the full pass would publish here, with the samples left as they are.
        streamingGainDb.store (0.0f, std::memory_order_release);
        levelMatchGainDb.store (0.0f, std::memory_order_release);
    }
    else
    {
        applyPreviewAndSource (left, right, n, dryDelaySamples, inputGainDb, offline);
    }
    // Both paths advance the ring. If the resting path did not, the next pushDry would overwrite
    // this block and the original would have gaps when selected.
    dryWritePosition = (dryWritePosition + n) & (dryDelayLength - 1);
}

// True only when the full pass would leave the samples unchanged. The settings alone are not
// enough: after switching back to the master its ramp still has up to 120 ms to run, and stopping
// early would click.
bool ListeningStage::restsAtTheMaster (bool offline) const noexcept
{
    if (streamingService.load() != 0)
        return false;
    // Offline the master is heard without a match whatever the editor chose.
    if (! offline && (listenSource.load() != (int) ListenSource::master || levelMatch.load()))
        return false;
    const auto restsAt = [] (const Ramp& ramp, float value) { return ! ramp.isSmoothing() && ramp.getCurrentValue() == value; };
    return restsAt (streamingGain, 1.0f) && restsAt (masterGain, 1.0f) && restsAt (originalGain, 0.0f) && restsAt (referenceGain, 0.0f);
}

void ListeningStage::applyPreviewAndSource (float* left, float* right, int n, int dryDelaySamples, float inputGainDb, bool offline) noexcept
{
    // Streaming preview: the master only.
    const float streamDb = computeStreamingGainDb (streamingService.load(), outputMeter.integratedLufs.load(),
                                                   outputMeter.shortTermLufs.load(), outputMeter.truePeakMax.load());
    streamingGainDb.store (streamDb, std::memory_order_release);
    setRampTarget (streamingGain, offline ? 1.0f : streamingDbToGain (streamDb), offline);

    // Runs before the sources are mixed, so the preview gain never touches the original or the
    // reference.
    if (streamingGain.isSmoothing() || std::abs (streamingGain.getTargetValue() - 1.0f) > 0.000001f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = streamingGain.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }
    }

    // Listen source and level match.
    int source = offline ? (int) ListenSource::master : listenSource.load();
    if (source < (int) ListenSource::master || source > (int) ListenSource::reference)
        source = (int) ListenSource::master;

    float masterDb = 0.0f, referenceDb = 0.0f;
    if (levelMatch.load() && ! offline)
    {
        // Taking off the input gain brings the meter reading back to the level of the dry signal.
        // A reading of -17 with 3 dB of input gain gives -20; against a master at -12 the match is
        // -8 dB.
        const float original = inputMeter.shortTermLufs.load() - inputGainDb;
        const float master = outputMeter.shortTermLufs.load();
        const float reference = track.referenceTrackLufs.load();
        // The output meter runs the latency behind the input meter, so once playback stops their
        // 3 s windows empty out of step and their difference drifts off. Only while the original
        // still sounds within the last 400 ms are both windows full enough to compare.
        const bool originalPlaying = original > -60.0f && inputMeter.momentaryLufs.load() - inputGainDb > -60.0f;
        if (originalPlaying && master > -60.0f)
            masterMatchDb = juce::jlimit (-36.0f, 6.0f, original - master);
        if (originalPlaying && reference > -70.0f)
            referenceMatchDb = juce::jlimit (-36.0f, 6.0f, original - reference);
        // When the conditions above fail, the last match is held, so a pause does not move the
        // level.
        masterDb = masterMatchDb;
        referenceDb = referenceMatchDb;
    }

    levelMatchGainDb.store (source == (int) ListenSource::master      ? masterDb
                            : source == (int) ListenSource::reference ? referenceDb
                                                                      : 0.0f,
                            std::memory_order_release);

    setRampTarget (masterGain, source == (int) ListenSource::master ? masterDbToGain (masterDb) : 0.0f, offline);
    setRampTarget (originalGain, source == (int) ListenSource::original ? 1.0f : 0.0f, offline);
    setRampTarget (referenceGain, source == (int) ListenSource::reference ? referenceDbToGain (referenceDb) : 0.0f, offline);

    // Nothing is left to mix. Returning here also leaves the reference position and a pending seek
    // untouched.
    if (source == (int) ListenSource::master && masterDb == 0.0f && ! masterGain.isSmoothing()
        && ! originalGain.isSmoothing() && ! referenceGain.isSmoothing() && masterGain.getCurrentValue() == 1.0f)
        return;

    // The message thread holds this only while it swaps the buffer: never wait for it.
    const bool locked = track.referenceBusy.tryEnter();
    if (! locked)
        track.referenceSkippedSlices.fetch_add (1, std::memory_order_relaxed);
    // Without the lock the length is 0, so the reference is silent for this block and its position
    // and any seek request wait for the next one.
    const int length = locked && track.referencePlayback.getNumChannels() > 0 ? track.referencePlayback.getNumSamples() : 0;
    const float* refLeft = nullptr;
    const float* refRight = nullptr;

    if (length > 0)
    {
        refLeft = track.referencePlayback.getReadPointer (0);
        refRight = track.referencePlayback.getReadPointer (juce::jmin (1, track.referencePlayback.getNumChannels() - 1));

        // The exchange takes a request once. A seek of 0.5 in 480000 samples lands on 240000, and
        // the 0.9999 cap keeps a seek of 1 inside the buffer.
        const float seek = track.referenceSeekRequest.exchange (-1.0f);
        if (seek >= 0.0f)
            track.referencePlayIndex = (int) ((double) length * juce::jmin ((double) seek, 0.9999));
        // A shorter buffer may have been swapped in since the last block, leaving the old index
        // past its end.
        if (track.referencePlayIndex >= length || track.referencePlayIndex < 0)
            track.referencePlayIndex = 0;
    }

    const int mask = dryDelayLength - 1;
    const int delay = juce::jlimit (0, mask, dryDelaySamples);
    const float* dryLeft = dryDelay[0].data();
    const float* dryRight = dryDelay[1].data();

    for (int i = 0; i < n; ++i)
    {
        const float m = masterGain.getNextValue();
        const float o = originalGain.getNextValue();
        const float r = referenceGain.getNextValue();
        // The mask also wraps negative positions: 0 - 100 becomes 65436 in a ring of 65536. The
        // delay plus the block must fit in the ring, or pushDry has already overwritten the oldest
        // samples read here.
        const int position = (dryWritePosition + i - delay) & mask;

        float l = m * left[i] + o * dryLeft[position];
        float rr = m * right[i] + o * dryRight[position];

        // The reference advances only while its gain is above zero, so it keeps its place while
        // another source is heard, and it loops at the end.
        if (length > 0 && r > 0.0f)
        {
            l += r * refLeft[track.referencePlayIndex];
            rr += r * refRight[track.referencePlayIndex];
            if (++track.referencePlayIndex >= length)
                track.referencePlayIndex = 0;
        }
        left[i] = l;
        right[i] = rr;
    }

    // Published before the lock is released, as a fraction of the length from 0 up to but not
    // including the end.
    if (length > 0)
        track.referencePlayPosition.store ((float) track.referencePlayIndex / (float) length);
    if (locked)
        track.referenceBusy.exit();
}
} // namespace kaldra
