/*
 * Turns the difference between a reference spectrum and a source spectrum into fifteen bell gains
 * for the match EQ. Thirty band differences are copied under the state lock, freed of their
 * overall level offset, smoothed, limited and reduced to one target per bell; an iterative solve
 * then looks for gains whose combined response approaches those targets. The gains are published
 * under the EQ's own lock together with a new version number. Clearing the reference takes the
 * same path and so publishes a flat EQ.
 */
#include "assistant/Assistant.h"
#include "engine/AnalysisRing.h"
#include "engine/LoudnessMeter.h"
#include "engine/MatchEqModule.h"
#include "engine/ParameterValues.h"
#include "engine/Parameters.h"

#include <cmath>
#include <complex>

namespace kaldra
{
namespace
{
    constexpr int numBells = 15;
    constexpr double bellQ = 1.6;

    // Bells sit two thirds of an octave apart, bell k on band 2k: k = 0 is about 24.8 Hz, k = 8 is
    // 1 kHz and k = 14 is 16 kHz.
    double bellCentreHz (int k) { return (double) (1000.0f * std::pow (2.0f, (float) (2 * k - 16) / 3.0f)); }

    // Magnitude of the peaking filter at freqHz, evaluated on the unit circle.
    double bellMagnitudeDb (double centreHz, double gainDb, double freqHz, double rate)
    {
        // Dividing by 40 rather than 20 makes A the square root of the linear gain; A enters both
        // numerator and denominator, so the response at the centre is A squared, the full gainDb.
        const double A = std::pow (10.0, gainDb / 40.0);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * juce::jmin (centreHz, 0.49 * rate) / rate;
        const double alpha = std::sin (w0) / (2.0 * bellQ);
        const double cw = std::cos (w0);
        const std::complex<double> z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * freqHz / rate);
        const std::complex<double> z2 = z1 * z1;
        const auto num = (1.0 + alpha * A) + (-2.0 * cw) * z1 + (1.0 - alpha * A) * z2;
        const auto den = (1.0 + alpha / A) + (-2.0 * cw) * z1 + (1.0 - alpha / A) * z2;
        // The floor keeps the logarithm finite, at -180 dB.
        return 20.0 * std::log10 (juce::jmax (std::abs (num / den), 1e-9));
    }
} // namespace

void Assistant::updateMatchEq()
{
    // Starts flat, and stays flat unless both curves exist, so a missing curve publishes zero
    // gains instead of leaving the old ones in place.
    float gains[numBells] {};
    std::fill (std::begin (matchDifference), std::end (matchDifference), 0.0f);

    // A state load on a host thread may replace the curves: work on a copy.
    bool haveBoth = false;
    float diff[30] {};
    {
        const juce::ScopedLock lock (links.stateLock);
        haveBoth = hasMatchReference && hasMatchSource;
        for (int i = 0; i < 30; ++i)
            diff[i] = matchReference[i] - matchSource[i];
    }

    if (haveBoth)
    {
        // The average of the thirteen middle bands is the loudness offset between the tracks.
        // Removing it leaves only tonal balance: a reference that is 3 dB louder in all bands ends
        // up with no difference at all.
        float mean = 0.0f;
        for (int i = 9; i <= 21; ++i)
            mean += diff[i] / 13.0f;
        for (auto& v : diff)
            v -= mean;

        // Maps 0 to 100 % onto a reach of 0 to 3 neighbouring bands; 50 % gives 1.5, which rounds
        // to 2.
        const float smooth = juce::jlimit (0.0f, 1.0f, plainParameterValue (links.parameters, ParamID::matchSmooth) * 0.01f) * 3.0f;
        const int o = (int) std::nearbyint (smooth); // halves to even
        for (int i = 0; i < 30; ++i)
        {
            // Triangular average: a reach of 2 weights the bands 1, 2, 3, 2, 1 and divides by 9.
            // Past either end the edge band is repeated, and a reach of 0 leaves the band as it
            // is.
            float sum = 0.0f, weights = 0.0f;
            for (int j = -o; j <= o; ++j)
            {
                const float w = (float) (o + 1 - std::abs (j));
                sum += w * diff[juce::jlimit (0, 29, i + j)];
                weights += w;
            }
            // The two outermost bands at each end may move only half as far as the others.
            const float limit = (i <= 1 || i >= 28) ? 6.0f : 12.0f;
            matchDifference[i] = juce::jlimit (-limit, limit, sum / weights);
        }

        const float* c = matchDifference;
        float t[numBells];
        // Each target blends its band with both neighbours as 1:2:1. Band 0 has no lower
        // neighbour, so it stands in for one.
        t[0] = 0.25f * c[0] + 0.5f * c[0] + 0.25f * c[1];
        for (int k = 1; k < numBells; ++k)
            t[k] = 0.25f * c[2 * k - 1] + 0.5f * c[2 * k] + 0.25f * c[2 * k + 1];

        // The message thread designs while the host may be preparing at a new rate.
        const double rate = links.sampleRate.load();
        bool audible[numBells];
        // At 32 kHz the limit is 14.4 kHz, which rules out the 16 kHz bell; at 44.1 kHz all
        // fifteen pass.
        for (int k = 0; k < numBells; ++k)
            audible[k] = bellCentreHz (k) < 0.45 * rate;

        // Neighbouring bells overlap, so gains cannot simply equal their targets. Each step closes
        // 60 % of the remaining error and later bells in the same sweep already see the new gain:
        // a lone bell aiming for 6 dB goes to 3.6, then about 5.04.
        for (int sweep = 0; sweep < 16; ++sweep)
            for (int k = 0; k < numBells; ++k)
            {
                // A bell this rate cannot place stays flat: left free it would run to the
                // limit and boost for real once the session runs at a higher rate.
                if (! audible[k])
                {
                    gains[k] = 0.0f;
                    continue;
                }
                double resp = 0.0;
                for (int mIdx = 0; mIdx < numBells; ++mIdx)
                    if (audible[mIdx] && std::abs (gains[mIdx]) > 0.01f)
                        resp += bellMagnitudeDb (bellCentreHz (mIdx), gains[mIdx], bellCentreHz (k), rate);
                gains[k] = juce::jlimit (-12.0f, 12.0f, gains[k] + 0.6f * (t[k] - (float) resp));
            }
    }

    matchDesignRate.store (links.sampleRate.load());
    {
        // The version changes under the same lock as the gains, so a reader holding it sees a
        // matching pair.
        const juce::SpinLock::ScopedLockType lock (links.matchEq.gainLock);
        std::copy (std::begin (gains), std::end (gains), links.matchEq.publishedGains);
        links.matchEq.gainVersion.fetch_add (1);
    }
}

void Assistant::clearMatchReference()
{
    {
        // Released before the redesign, which takes the lock itself for its short copy; the solve
        // should not run while holding it.
        const juce::ScopedLock lock (links.stateLock);
        hasMatchReference = false;
    }
    updateMatchEq();
}
} // namespace kaldra
