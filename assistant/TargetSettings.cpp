/*
 * Derives a target's fixed settings from thresholds and a clamp, keeping no state.
 */
#include "assistant/TargetSettings.h"

#include "assistant/GenreTargets.h"

namespace kaldra
{
float clipCeilingFor (float clipDepth, float limiterCeilingDb) noexcept
{
    // Depth 2 over a -1 dB limiter gives 2 - 1 = 1 dB.
    return juce::jmin (juce::jlimit (1.0f, 3.5f, 4.0f - clipDepth) + limiterCeilingDb, 3.0f);
}

TargetSettings settingsFromTarget (const GenreTarget& target) noexcept
{
    TargetSettings s;
    s.lowCutHz = target.forVinyl ? 30.0f : 22.0f;
    s.clipCeilingDb = clipCeilingFor (target.clipDepth, target.ceilingDbtp);
    s.limiterReleaseMs = target.targetLufs > -9.5f ? 60.0f : 100.0f;
    return s;
}
} // namespace kaldra
