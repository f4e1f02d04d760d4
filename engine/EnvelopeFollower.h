#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/FastMath.h"
#include "engine/Levels.h"

namespace kaldra
{
/** One-pole coefficient exp(-1 / (T x fs)) for a time constant T in seconds. */
inline float timeConstantCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) std::exp (-1.0 / (seconds * sampleRate));
}

/** y = x + (y - x) x c: the single smoothing step every envelope uses. */
inline float followOnePole (float state, float target, float coefficient) noexcept
{
    return target + (state - target) * coefficient;
}

/** Follows a target with an attack coefficient while rising and a release coefficient otherwise. */
struct AttackReleaseFollower
{
    float value = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;

    /** Moves towards target by one sample and returns the new value. */
    float process (float target) noexcept
    {
        // A mask, not a branch: on programme material rising and falling come in no predictable order.
        value = followOnePole (value, target, fastmath::choose (target > value, attack, release));
        return value;
    }
};

/** Peak follower with hold: a rise restarts the hold and attacks; a fall waits out the hold, then releases. */
struct HoldEnvelope
{
    float value = 1.0e-6f;
    float attack = 0.0f;
    float release = 0.0f;
    int holdLength = 0;
    int counter = 0;

    /** Advances by one sample of level s and returns the envelope. */
    float process (float s) noexcept
    {
        // Masks rather than branches: on programme material the three cases come in no
        // predictable order. Same results as rise / release / hold written as an if chain.
        const bool rising = s > value;
        const bool moving = rising || counter < 1;
        const float next = followOnePole (value, s, fastmath::choose (rising, attack, release));
        value = fastmath::choose (moving, next, value);
        counter = rising ? holdLength : counter - (int) ! moving;
        return value;
    }
};

/** The transient gain shared by the low-end shaper and the transient shaper: a fast and a slow hold
    envelope are compared in dB (clamped to +-12), scaled by the attack amount while the fast one
    leads and by the sustain amount while it trails, limited to +-9 dB and smoothed over 2 ms. */
class TransientGainFollower
{
public:
    /** Time constants of one follower, all in seconds. */
    struct Timing
    {
        double hold, fastAttack, fastRelease, slowAttack, slowRelease;
    };

    /** Sets the coefficients for the rate and starts from rest. */
    void prepare (double sampleRate, const Timing& timing) noexcept
    {
        fast.attack = timeConstantCoefficient (timing.fastAttack, sampleRate);
        fast.release = timeConstantCoefficient (timing.fastRelease, sampleRate);
        slow.attack = timeConstantCoefficient (timing.slowAttack, sampleRate);
        slow.release = timeConstantCoefficient (timing.slowRelease, sampleRate);
        fast.holdLength = slow.holdLength = (int) (timing.hold * sampleRate);
        smoothing = timeConstantCoefficient (0.002, sampleRate);
        reset();
    }

    /** Envelopes back to 1e-6, hold counters and gain to 0. */
    void reset() noexcept
    {
        fast.value = slow.value = 1.0e-6f;
        fast.counter = slow.counter = 0;
        gainDb = 0.0f;
        startAtFirstLevel = false;
    }

    /** As reset, but both envelopes then start at the first level they are given, so a shaper
        switched in on running audio does not take the signal already there for a new hit. */
    void restart() noexcept
    {
        reset();
        startAtFirstLevel = true;
    }

    /** One sample of detector level s (already offset away from 0); returns the smoothed gain in dB. */
    float process (float s, float attackAmount, float sustainAmount) noexcept
    {
        startFrom (s);
        const float f = fast.process (s);
        const float u = slow.process (s);
        gainDb = followOnePole (gainDb, shapedDb (f / u, attackAmount, sustainAmount), smoothing);
        return gainDb;
    }

    /** n samples at once: detector levels in, smoothed gains in dB out, in place; the same results as
        process() sample by sample, with the dB maths between the envelopes and the smoothing in a
        loop of its own that vectorises. */
    void processBlock (float* levelsToGainsDb, int n, float attackAmount, float sustainAmount) noexcept
    {
        TransientGainFollower* self[1] { this };
        float* const levels[1] { levelsToGainsDb };
        const float attack[1] { attackAmount }, sustain[1] { sustainAmount };
        processBlocks (self, levels, n, attack, sustain);
    }

    /** processBlock for several followers, each over its own n levels, with the same results. The
        followers' recursions run side by side in one loop, so their latencies overlap: each sample
        of one envelope waits on the last, and three bands one after another cost three times
        that chain (the transient shaper's three bands at 48 kHz: 28 ns a stereo sample). */
    template <std::size_t count>
    static void processBlocks (TransientGainFollower* const (&followers)[count], float* const (&levelsToGainsDb)[count],
                               int n, const float (&attackAmount)[count], const float (&sustainAmount)[count]) noexcept
    {
        if (n > 0)
            for (std::size_t k = 0; k < count; ++k)
                followers[k]->startFrom (levelsToGainsDb[k][0]);
        // The recursions' state in locals, so it stays in registers across the stores to the levels.
        HoldEnvelope fast[count], slow[count];
        float gain[count], smoothing[count];
        for (std::size_t k = 0; k < count; ++k)
        {
            fast[k] = followers[k]->fast;
            slow[k] = followers[k]->slow;
            gain[k] = followers[k]->gainDb;
            smoothing[k] = followers[k]->smoothing;
        }
        for (int start = 0; start < n; start += chunkLength)
        {
            const int length = std::min (chunkLength, n - start);
            // The envelopes alone in the recursive loop; their ratio and dB maths vectorise.
            float slowValues[count][chunkLength];
            for (int i = 0; i < length; ++i)
                for (std::size_t k = 0; k < count; ++k)
                {
                    float& x = levelsToGainsDb[k][start + i];
                    slowValues[k][i] = slow[k].process (x);
                    x = fast[k].process (x);
                }
            for (std::size_t k = 0; k < count; ++k)
            {
                float* x = levelsToGainsDb[k] + start;
                for (int i = 0; i < length; ++i)
                    x[i] = shapedDb (x[i] / slowValues[k][i], attackAmount[k], sustainAmount[k]);
            }
            for (int i = 0; i < length; ++i)
                for (std::size_t k = 0; k < count; ++k)
                {
                    float& x = levelsToGainsDb[k][start + i];
                    x = gain[k] = followOnePole (gain[k], x, smoothing[k]);
                }
        }
        for (std::size_t k = 0; k < count; ++k)
        {
            followers[k]->fast = fast[k];
            followers[k]->slow = slow[k];
            followers[k]->gainDb = gain[k];
        }
    }

    float getGainDb() const noexcept { return gainDb; }
    float getFastEnvelope() const noexcept { return fast.value; }
    float getSlowEnvelope() const noexcept { return slow.value; }

private:
    void startFrom (float s) noexcept
    {
        if (! startAtFirstLevel)
            return;
        fast.value = slow.value = s;
        startAtFirstLevel = false;
    }

    /** The fast-to-slow ratio in dB (clamped to +-12), scaled by the amount for its sign, limited to +-9. */
    static float shapedDb (float ratio, float attackAmount, float sustainAmount) noexcept
    {
        // Both products formed and one chosen: a branch here would keep the loop from vectorising.
        const float t = std::clamp (fastmath::amplitudeToDb (ratio), -12.0f, 12.0f);
        const float rising = t * attackAmount;
        const float trailing = std::abs (t) * sustainAmount;
        return std::clamp ((t > 0.0f ? rising : trailing) * 0.8f, -9.0f, 9.0f);
    }

    static constexpr int chunkLength = 64;
    HoldEnvelope fast, slow;
    float smoothing = 0.0f;
    float gainDb = 0.0f;
    bool startAtFirstLevel = false;
};
} // namespace kaldra
