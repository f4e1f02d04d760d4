#include "engine/KaldraMasterProcessor.h"
#include "engine/Levels.h"
#include "engine/Listening.h"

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

const std::array<StreamingService, 6>& getStreamingServices()
{
    static const std::array<StreamingService, 6> services { {
        { "Spotify", -14.0f, true },
        { "Apple Music", -16.0f, true },
        { "YouTube", -14.0f, false },
        { "Tidal", -14.0f, false },
        { "Amazon Music", -14.0f, false },
        { "Deezer", -15.0f, false },
    } };
    return services;
}

float computeStreamingGainDb (int service, float integratedLufs, float shortTermLufs, float truePeakMax) noexcept
{
    const auto& services = getStreamingServices();
    const int row = service - 1;
    if (row < 0 || row >= (int) services.size())
        return 0.0f;

    float measured;
    if (integratedLufs > -70.0f)
        measured = integratedLufs;
    else if (shortTermLufs > -70.0f)
        measured = shortTermLufs;
    else
        return 0.0f;

    float d = services[(size_t) row].targetLufs - measured;
    if (d > 0.0f)
    {
        // Services that turn quiet tracks up keep 1 dB below full scale.
        if (! services[(size_t) row].raisesQuietTracks)
            return 0.0f;
        const float truePeakDb = truePeakMax > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (truePeakMax)) : -100.0f;
        const float headroom = -1.0f - truePeakDb;
        d = headroom < 0.0f ? 0.0f : juce::jmin (d, headroom);
    }
    return std::isfinite (d) ? d : 0.0f;
}

void KaldraMasterProcessor::applyListeningStage (float* left, float* right, int n, int dryDelaySamples, bool offline) noexcept
{
    // Streaming preview: the master only.
    const float streamDb = computeStreamingGainDb (streamingService.load(), outputMeter.integratedLufs.load(),
                                                   outputMeter.shortTermLufs.load(), outputMeter.truePeakMax.load());
    streamingGainDb.store (streamDb);
    setRampTarget (streamingGain, offline ? 1.0f : decibelsToGain (streamDb), offline);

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
        const float inputGainDb = chainParams.inputGainDb->load();
        const float original = inputMeter.shortTermLufs.load() - inputGainDb;
        const float master = outputMeter.shortTermLufs.load();
        const float reference = referenceTrack.referenceTrackLufs.load();
        // The output meter runs the latency behind the input meter, so once playback stops their
        // 3 s windows empty out of step and their difference drifts off. Only while the original
        // still sounds within the last 400 ms are both windows full enough to compare.
        const bool originalPlaying = original > -60.0f && inputMeter.momentaryLufs.load() - inputGainDb > -60.0f;
        if (originalPlaying && master > -60.0f)
            masterMatchDb = juce::jlimit (-36.0f, 6.0f, original - master);
        if (originalPlaying && reference > -70.0f)
            referenceMatchDb = juce::jlimit (-36.0f, 6.0f, original - reference);
        masterDb = masterMatchDb;
        referenceDb = referenceMatchDb;
    }

    levelMatchGainDb.store (source == (int) ListenSource::master      ? masterDb
                            : source == (int) ListenSource::reference ? referenceDb
                                                                      : 0.0f);

    setRampTarget (masterGain, source == (int) ListenSource::master ? decibelsToGain (masterDb) : 0.0f, offline);
    setRampTarget (originalGain, source == (int) ListenSource::original ? 1.0f : 0.0f, offline);
    setRampTarget (referenceGain, source == (int) ListenSource::reference ? decibelsToGain (referenceDb) : 0.0f, offline);

    if (source == (int) ListenSource::master && masterDb == 0.0f && ! masterGain.isSmoothing()
        && ! originalGain.isSmoothing() && ! referenceGain.isSmoothing() && masterGain.getCurrentValue() == 1.0f)
        return;

    // The message thread holds this only while it swaps the buffer: never wait for it.
    const bool locked = referenceTrack.referenceBusy.tryEnter();
    if (! locked)
        referenceTrack.referenceSkippedSlices.fetch_add (1, std::memory_order_relaxed);
    const int length = locked && referenceTrack.referencePlayback.getNumChannels() > 0 ? referenceTrack.referencePlayback.getNumSamples() : 0;
    const float* refLeft = nullptr;
    const float* refRight = nullptr;

    if (length > 0)
    {
        refLeft = referenceTrack.referencePlayback.getReadPointer (0);
        refRight = referenceTrack.referencePlayback.getReadPointer (juce::jmin (1, referenceTrack.referencePlayback.getNumChannels() - 1));

        const float seek = referenceTrack.referenceSeekRequest.exchange (-1.0f);
        if (seek >= 0.0f)
            referenceTrack.referencePlayIndex = (int) ((double) length * juce::jmin ((double) seek, 0.9999));
        if (referenceTrack.referencePlayIndex >= length || referenceTrack.referencePlayIndex < 0)
            referenceTrack.referencePlayIndex = 0;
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
        const int position = (dryWritePosition + i - delay) & mask;

        float l = m * left[i] + o * dryLeft[position];
        float rr = m * right[i] + o * dryRight[position];

        if (length > 0 && r > 0.0f)
        {
            l += r * refLeft[referenceTrack.referencePlayIndex];
            rr += r * refRight[referenceTrack.referencePlayIndex];
            if (++referenceTrack.referencePlayIndex >= length)
                referenceTrack.referencePlayIndex = 0;
        }
        left[i] = l;
        right[i] = rr;
    }

    if (length > 0)
        referenceTrack.referencePlayPosition.store ((float) referenceTrack.referencePlayIndex / (float) length);
    if (locked)
        referenceTrack.referenceBusy.exit();
}
} // namespace kaldra
