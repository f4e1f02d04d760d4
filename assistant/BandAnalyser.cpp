/*
 * Measures tone as energy per third-octave band. addBlock windows a mono block, transforms it and
 * adds the squared bin magnitudes to bandEnergy, which grows until reset. getBandLevels turns the
 * average per block into dB, and groupIntoOctaves joins those levels three by three.
 */
#include "assistant/BandAnalyser.h"

#include <cmath>

namespace kaldra
{
namespace
{
    constexpr double sixthOctave = 1.122462;
}

BandAnalyser::BandAnalyser()
{
    workBuffer.allocate ((size_t) blockSize / 2, true);
    spectrumIn.allocate ((size_t) blockSize, true);
    spectrumOut.allocate ((size_t) blockSize, true);
}

double BandAnalyser::bandCentreHz (int band) noexcept
{
    return (double) (1000.0f * std::pow (2.0f, (float) (band - 16) / 3.0f));
}

void BandAnalyser::reset() noexcept
{
    bandEnergy.fill (0.0);
    blockCount = 0;
}

void BandAnalyser::addBlock (const float* samples, double sampleRate) noexcept
{
    // The complex transform, because the library's real one of this size allocates a scratch
    // buffer on every call, and the tonal-balance page analyses on the editor's tick.
    auto* in = spectrumIn.get();
    // The Hann window fades the block to zero at both ends, so its cut edges smear less energy
    // into other bands.
    for (int i = 0; i < blockSize; ++i)
        in[i] = { (0.5f - 0.5f * std::cos (6.2831855f * (float) i / 8191.0f)) * samples[i], 0.0f };
    fft.perform (in, spectrumOut.get(), false);

    float* work = workBuffer.get();
    for (int k = 0; k < blockSize / 2; ++k)
        work[k] = std::abs (spectrumOut[k]);

    const double binWidth = sampleRate / (double) blockSize;
    for (int band = 0; band < numBands; ++band)
    {
        const double fc = bandCentreHz (band);
        int lo = (int) std::ceil (fc / sixthOctave / binWidth);
        int hi = (int) std::floor (fc * sixthOctave / binWidth);
        // A low band can fall between two bins: at 96 kHz a bin is 11.7 Hz wide and band 1 gets lo
        // 3 and hi 2, so the bin nearest to 31.25 Hz, number 3, is used.
        if (hi < lo)
            lo = hi = (int) std::round (fc / binWidth);
        // Skips DC, and holds bands above half the sample rate on the last bin instead of past the
        // array.
        lo = juce::jlimit (1, blockSize / 2 - 1, lo);
        hi = hi < lo ? lo : juce::jmin (hi, blockSize / 2 - 1);

        double energy = 0.0;
        for (int k = lo; k <= hi; ++k)
        {
            const double m = (double) work[k];
            energy += m * m;
        }
        bandEnergy[(size_t) band] += energy;
    }
    ++blockCount;
}

std::array<float, BandAnalyser::numBands> BandAnalyser::getBandLevels() const noexcept
{
    std::array<float, numBands> levels {};
    // With no blocks this divides by 1, and the tiny constant below gives -200 dB instead of minus
    // infinity.
    const double count = (double) juce::jmax (blockCount, 1);
    for (int i = 0; i < numBands; ++i)
        levels[(size_t) i] = (float) (10.0 * std::log10 (bandEnergy[(size_t) i] / count + 1e-20));
    return levels;
}

std::array<float, BandAnalyser::numOctaves> groupIntoOctaves (const std::array<float, BandAnalyser::numBands>& bandLevels) noexcept
{
    std::array<float, BandAnalyser::numOctaves> octaves {};
    for (int k = 0; k < BandAnalyser::numOctaves; ++k)
    {
        // Levels add as power, not as dB: three bands at -20 dB make about -15.2 dB.
        double power = 0.0;
        for (int j = 3 * k; j < 3 * k + 3; ++j)
            power += std::pow (10.0, (double) bandLevels[(size_t) j] / 10.0);
        octaves[(size_t) k] = (float) (10.0 * std::log10 (power + 1e-20));
    }
    return octaves;
}
} // namespace kaldra
