#pragma once

#include <array>

namespace kaldra
{
struct GenreTarget;

/** The settings a target fixes before any audio is heard. The assistant starts from them and
    refines the rest from the track; the target presets are made of them alone. */
struct TargetSettings
{
    /** Low cut of EQ band 1, Hz: higher for vinyl, whose cutting head dislikes rumble. */
    float lowCutHz = 0.0f;
    /** Clipper ceiling, dB: the deeper the target clips, the closer it sits to the limiter's ceiling. */
    float clipCeilingDb = 0.0f;
    /** Limiter release, ms: faster for the loudest targets. */
    float limiterReleaseMs = 0.0f;
};

/** The three-band compressor's timing for every target and recipe, band by band from the lowest:
    the low band attacks slower to keep the kick's punch. */
inline constexpr std::array<float, 3> targetCompressorAttackMs { 40.0f, 20.0f, 20.0f };
inline constexpr std::array<float, 3> targetCompressorReleaseMs { 200.0f, 120.0f, 120.0f };

/** The clipper ceiling for a clip depth (dB of clipping the target asks for) over a limiter ceiling. */
float clipCeilingFor (float clipDepth, float limiterCeilingDb) noexcept;

/** Reads the fixed settings out of a target. */
TargetSettings settingsFromTarget (const GenreTarget& target) noexcept;
} // namespace kaldra
