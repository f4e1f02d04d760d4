// orvane_render <in.wav> <out.wav> [--block N] [--bits 16|24|32] [param_id=plain_value ...]
// Renders a file offline through the processor; the output is trimmed by the latency
// so it lines up with the input. Used by tests and for listening checks.
#include "engine/KaldraMasterProcessor.h"

#include <iostream>

namespace
{
// Returns the exit code as well as printing, so main can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}
} // namespace

// Parameters are set first, then the file is read, because preparing the processor needs the
// file's sample rate. The latency is taken after that and sizes the work buffer.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc < 3)
        return fail ("usage: orvane_render <in.wav> <out.wav> [--block N] [--bits 16|24|32] [id=value ...]");

    // getChildFile returns an absolute path unchanged, so relative and absolute arguments both
    // work.
    const juce::File inFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    int block = 512, bits = 24;

    kaldra::KaldraMasterProcessor processor;
    for (int i = 3; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option given last without a value falls through to the parameter branch, where the
        // empty value makes it fail.
        if ((arg == "--block" || arg == "--bits") && i + 1 < argc)
        {
            (arg == "--block" ? block : bits) = juce::String (argv[++i]).getIntValue();
            continue;
        }
        // Splits at the first equals sign: input_gain=-3 gives the id input_gain and the value -3.
        const auto id = arg.upToFirstOccurrenceOf ("=", false, false);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        auto* param = processor.parameters.getParameter (id);
        if (param == nullptr || value.isEmpty())
            return fail ("unknown parameter or missing value: " + arg);
        // The host-facing setter expects 0 to 1, so the plain value is converted through the
        // parameter's own range.
        param->setValueNotifyingHost (param->convertTo0to1 (value.getFloatValue()));
    }
    // Text that is not a number parses as 0 and is rejected here. A block of at least 1 also keeps
    // the render loop moving forward.
    if (block < 1 || (bits != 16 && bits != 24 && bits != 32))
        return fail ("bad --block or --bits");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inFile));
    if (reader == nullptr)
        return fail ("cannot read " + inFile.getFullPathName());

    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, length);
    // With both channel flags set, a mono file is copied to left and right.
    reader->read (&audio, 0, length, 0, true, true);

    // Set before prepareToPlay so that any setup depending on offline mode already sees it.
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (2, 2, reader->sampleRate, block);
    processor.prepareToPlay (reader->sampleRate, block);
    const int latency = processor.getLatencySamples();

    // The extra silence pushes the delayed end of the signal out. With length 1000 and latency
    // 200, work holds 1200 samples and the file gets 200 to 1199.
    juce::AudioBuffer<float> work (2, length + latency);
    work.clear();
    for (int ch = 0; ch < 2; ++ch)
        work.copyFrom (ch, 0, audio, ch, 0, length);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < work.getNumSamples(); pos += block)
    {
        // The last block may be shorter: 1200 samples in blocks of 512 run as 512, 512 and 176.
        const int n = juce::jmin (block, work.getNumSamples() - pos);
        // The view shares the memory of work, so each block is processed in place.
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, pos, n);
        processor.processBlock (view, midi);
    }

    outFile.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (outFile), reader->sampleRate, 2, bits, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write " + outFile.getFullPathName());
    writer->writeFromAudioSampleBuffer (work, latency, length);
    std::cout << "latency " << latency << " samples" << std::endl;
    return 0;
}
