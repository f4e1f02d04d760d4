#pragma once

#include <array>

namespace kaldra
{
/** One row of the streaming preview table. */
struct StreamingService
{
    const char* name;
    float targetLufs;
    bool raisesQuietTracks;
};

/** The six services, in the order of the editor's preview box; `streamingService` value i selects row i - 1. */
const std::array<StreamingService, 6>& getStreamingServices();

/** Preview gain in dB that service value `service` (0 = off) applies to a master measured at
    the given integrated and short-term loudness and linear true-peak maximum. */
float computeStreamingGainDb (int service, float integratedLufs, float shortTermLufs, float truePeakMax) noexcept;
} // namespace kaldra
