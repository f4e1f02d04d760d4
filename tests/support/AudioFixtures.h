/*
 * Generates repeatable signals in memory, saves buffers as WAV files, runs shell commands and
 * measures loudness. The generators and the loudness meter work on buffers alone, so only tests
 * that need a real file have to touch the disk. The one piece of shared state is the scratch
 * folder, whose path is chosen once per process.
 */
#pragma once

// Test fixtures written at test time: WAV through the framework, other formats through
// sox and ffmpeg from Debian, loudness through libebur128 as the independent reference.
#include <juce_audio_formats/juce_audio_formats.h>
#include <ebur128.h>
#include <cstdlib>

namespace kaldra::test
{
inline juce::File scratchFolder()
{
    // createTempFile only picks an unused name, and the static keeps it for later calls. Creating
    // the directory on each call brings it back if a test has deleted it.
    static const juce::File dir = juce::File::createTempFile ("orvane-fixtures");
    dir.createDirectory();
    return dir;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
{
    // FileOutputStream opens an existing file at its end, so without this the new WAV would land
    // after the old data.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the file when it is destroyed, so read the file
    // only after this function returns.
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                     (unsigned) audio.getNumChannels(), bits, {}, 0));
    return w != nullptr && w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Runs a shell command quietly; true on exit code 0. */
inline bool run (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

/** Integrated loudness by libebur128 of interleaved-free stereo float audio. */
inline double ebuIntegrated (const juce::AudioBuffer<float>& audio, double rate, int start = 0, int length = -1)
{
    // A negative length means up to the end: 48000 samples with start 12000 measure 36000.
    if (length < 0)
        length = audio.getNumSamples() - start;
    ebur128_state* st = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> inter ((size_t) length * 2);
    for (int i = 0; i < length; ++i)
    {
        // Frame i fills slots 2i and 2i + 1, so frame 3 goes to 6 and 7. A mono buffer feeds both
        // channels.
        inter[(size_t) (2 * i)] = audio.getSample (0, start + i);
        inter[(size_t) (2 * i + 1)] = audio.getSample (audio.getNumChannels() > 1 ? 1 : 0, start + i);
    }
    ebur128_add_frames_float (st, inter.data(), (size_t) length);
    // Stays at minus infinity if libebur128 gives no result.
    double lufs = -HUGE_VAL;
    ebur128_loudness_global (st, &lufs);
    ebur128_destroy (&st);
    return lufs;
}

inline juce::AudioBuffer<float> tone (double freq, double rate, double seconds, float amp, int channels = 2)
{
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (channels, n);
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate + ch * 0.3));
    return b;
}

inline juce::AudioBuffer<float> noise (double rate, double seconds, float amp, int seed = 3)
{
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (2, n);
    // One generator fills channel 0 and then channel 1, so the channels differ while the same
    // arguments repeat the same samples. Swapping the loops would change the signal.
    juce::Random rng (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amp * (rng.nextFloat() * 2.0f - 1.0f));
    return b;
}
} // namespace kaldra::test
