#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <atomic>
#include <vector>

#include "assistant/BandAnalyser.h"

namespace kaldra
{
/** A read-only stream over a descriptor it owns. Reference files are read only through the
    descriptor that was checked, so the path can never be swapped for a FIFO or a device
    between the check and the reads. */
class DescriptorInputStream : public juce::InputStream
{
public:
    /** Takes ownership of fd; totalLength is the size the descriptor's fstat reported. */
    DescriptorInputStream (int fd, juce::int64 totalLength) noexcept;
    ~DescriptorInputStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    int fd = -1;
    juce::int64 length = 0, position = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorInputStream)
};

/** Opens path once, without blocking and without following it to anything but a regular
    file; null when it is not an absolute path to a readable regular file. */
std::unique_ptr<DescriptorInputStream> openRegularFile (const juce::String& path);

/** What a reference file yields: the refusal message, or the audio at the session rate
    (or at the file's own rate when the two are within 1 Hz) with its analysis. */
struct ReferenceTrackAnalysis
{
    juce::String refusal;
    bool cancelled = false;

    juce::AudioBuffer<float> audio;
    double audioRate = 0.0;
    /** The audition buffer for the session rate, made beside the audio off the message thread. */
    juce::AudioBuffer<float> playback;
    float loudnessLufs = -100.0f;
    std::array<float, BandAnalyser::numBands> bandLevels {};
    std::vector<float> overview;
};

/** Decodes the first ten minutes of a reference file, measures its loudness, bands and
    overview at the file's rate and resamples it to sessionRate, all in one pass of bounded
    chunks, so memory never exceeds the session-rate result plus one chunk. Stops early when
    cancelled becomes true. Any thread but the audio thread; takes a long while for long files. */
ReferenceTrackAnalysis analyseReferenceFile (const juce::String& path, double sessionRate, const std::atomic<bool>& cancelled);

/** The audition buffer of source for the session rate: a copy when the rates are within 1 Hz,
    otherwise trunc(frames / ratio) - 8 frames of five-point Lagrange interpolation, one fresh
    interpolator per channel. Silent stretches of a copy stay untouched zero pages. */
juce::AudioBuffer<float> makeAudition (const juce::AudioBuffer<float>& source, double sourceRate, double sessionRate);
} // namespace kaldra
