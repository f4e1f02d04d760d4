#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kaldra
{
/** Reads MP3 or M4A (AAC in MPEG-4) files through FFmpeg. Each instance handles one
    extension and fixes the demuxer for it; the data comes only from the stream it is
    given, through our own I/O callbacks, so no URL, protocol or playlist is ever opened. */
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    enum class Container
    {
        mp3,
        mpeg4
    };

    explicit FfmpegAudioFormat (Container container);

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

private:
    Container container;
};
} // namespace kaldra
