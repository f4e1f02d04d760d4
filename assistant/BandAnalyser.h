#pragma once

#include <juce_dsp/juce_dsp.h>
#include <array>

namespace kaldra
{
/** Long-term tonal balance: average energy in 30 third-octave bands centred on
    1000 * 2^((i - 16) / 3) Hz, accumulated over 8192-sample mono blocks. Message thread only. */
class BandAnalyser
{
public:
    static constexpr int fftOrder = 13;
    static constexpr int blockSize = 1 << fftOrder;
    static constexpr int numBands = 30;
    static constexpr int numOctaves = 10;

    BandAnalyser();

    /** Forgets every block added so far. */
    void reset() noexcept;

    /** Analyses exactly blockSize mono samples taken at sampleRate and adds them. */
    void addBlock (const float* samples, double sampleRate) noexcept;

    /** Level in dB of the average energy of each band since the last reset. */
    std::array<float, numBands> getBandLevels() const noexcept;

    int getBlockCount() const noexcept { return blockCount; }

    /** Centre frequency of band i, as the analyser computes it. */
    static double bandCentreHz (int band) noexcept;

private:
    juce::dsp::FFT fft { fftOrder };
    juce::HeapBlock<float> workBuffer;
    juce::HeapBlock<juce::dsp::Complex<float>> spectrumIn, spectrumOut;
    std::array<double, numBands> bandEnergy {};
    int blockCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandAnalyser)
};

/** Folds 30 third-octave levels (dB) into 10 octave levels by power sum. */
std::array<float, BandAnalyser::numOctaves> groupIntoOctaves (const std::array<float, BandAnalyser::numBands>& bandLevels) noexcept;
} // namespace kaldra
