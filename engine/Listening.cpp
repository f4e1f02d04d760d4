/*
 * Holds the table of streaming targets and turns a master's measured loudness into the gain in dB
 * that the chosen row implies. Integrated loudness is used first, short-term loudness stands in
 * while it is at or below -70, and with neither the gain is 0.
 */
#include "engine/Listening.h"

#include <juce_core/juce_core.h>
#include <cmath>

namespace kaldra
{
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
        // A track at -20 against a -14 target asks for +6 dB, but a true peak of 0.5 (about -6 dB)
        // leaves about 5 dB, so about 5 is returned.
        const float headroom = -1.0f - truePeakDb;
        d = headroom < 0.0f ? 0.0f : juce::jmin (d, headroom);
    }
    return std::isfinite (d) ? d : 0.0f;
}
} // namespace kaldra
