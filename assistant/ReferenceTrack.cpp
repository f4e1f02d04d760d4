/*
 * Loads a reference track, measures its loudness and band levels, and keeps it both at its own
 * rate and resampled to the session rate. loadReferenceFile finishes its checks before it changes
 * processor state, so a rejected file leaves the earlier reference in place; an empty string means
 * success. resampleReferenceAudio rebuilds the playback copy from the kept source and swaps it in
 * under a spin lock. clearReferenceTrack empties the source and uses the same route.
 * reloadPendingReference loads a stored path, then puts back the curves held before the load.
 */
#include "assistant/FfmpegAudioFormat.h"
#include "engine/KaldraMasterProcessor.h"

#include <sys/stat.h>

namespace kaldra
{
namespace
{
    const juce::String unreadable { "That file could not be read. WAV, AIFF and FLAC always work; MP3 and M4A work on Mac and Windows." };
    const juce::String tooShort { "That file is shorter than a second." };
    const juce::String silent { "That file is silent." };

    // Beyond this a header is corrupt or hostile rather than audio.
    constexpr double maxPlausibleRate = 384000.0;

    // Only plain files on disk: a FIFO, device or socket could block or never end.
    bool isRegularLocalFile (const juce::String& path)
    {
        if (! juce::File::isAbsolutePath (path))
            return false;
        // stat follows symbolic links, so a link passes if its target is a regular file; folders
        // are turned down.
        struct stat info {};
        return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The manager takes ownership of the formats handed to it.
        formats.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::Container::mp3), false);
        formats.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::Container::mpeg4), false);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    juce::String nameWithoutExtension (const juce::String& path)
    {
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        const int dot = name.lastIndexOfChar ('.');
        // A leading dot is not an extension: "mix.final.wav" becomes "mix.final", but ".wav" stays
        // whole.
        return dot > 0 ? name.substring (0, dot) : name;
    }
} // namespace

juce::String KaldraMasterProcessor::loadReferenceFile (const juce::String& path)
{
    if (! isRegularLocalFile (path))
        return unreadable;
    const juce::File file (path);
    auto reader = openReader (file);
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 0)
        return unreadable;

    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate > maxPlausibleRate)
        return unreadable;
    // At most ten minutes are used, 28,800,000 frames at 48 kHz. With the rate limit above, n
    // cannot exceed 230,400,000, so the later cast to int fits.
    const juce::int64 n = juce::jmin ((juce::int64) (600.0 * juce::jmax (rate, 0.0)), reader->lengthInSamples);
    // Rates below 8000 Hz end here too, zero and negative ones included.
    if (rate < 8000.0 || n < (juce::int64) rate)
        return tooShort;

    // Uncompressed files cannot hold more frames than their bytes allow; a header that
    // claims otherwise would only make us allocate for nothing.
    const auto formatName = reader->getFormatName();
    if (formatName.startsWith ("WAV") || formatName.startsWith ("AIFF"))
    {
        // 24-bit stereo needs 2 * 3 = 6 bytes per frame. The lower bound of 1 prevents a division
        // by zero when fewer than 8 bits are reported.
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
        if (n > file.getSize() / bytesPerFrame + 1)
            return unreadable;
    }

    const int frames = (int) n;
    juce::AudioBuffer<float> decoded;
    decoded.setSize (2, frames, false, false, true);
    // The size and both pointers are checked so that a failed allocation is reported instead of
    // written to.
    if (decoded.getNumSamples() != frames || decoded.getWritePointer (0) == nullptr || decoded.getWritePointer (1) == nullptr)
        return unreadable;
    if (! reader->read (&decoded, 0, frames, 0, true, true))
        return unreadable;
    if (reader->numChannels == 1)
        decoded.copyFrom (1, 0, decoded, 0, 0, frames);

    LoudnessMeter meter;
    meter.prepare (rate);
    for (int start = 0; start < frames; start += 4096)
    {
        const int len = juce::jmin (4096, frames - start);
        meter.process (decoded.getReadPointer (0, start), decoded.getReadPointer (1, start), len);
    }
    const float loudness = meter.integratedLufs.load();

    BandAnalyser bands;
    std::vector<float> mono ((size_t) BandAnalyser::blockSize);
    // Blocks overlap by half; a tail too short for a whole block is left out of the band levels.
    for (int start = 0; start + BandAnalyser::blockSize <= frames; start += BandAnalyser::blockSize / 2)
    {
        const float* l = decoded.getReadPointer (0, start);
        const float* r = decoded.getReadPointer (1, start);
        for (int j = 0; j < BandAnalyser::blockSize; ++j)
            mono[(size_t) j] = (l[j] + r[j]) * 0.5f;
        bands.addBlock (mono.data(), rate);
    }
    // The negated comparison also rejects NaN, which a plain "less than" would let through.
    if (bands.getBlockCount() == 0 || ! (loudness >= -60.0f))
        return silent;

    std::vector<float> overview (400, 0.0f);
    for (int i = 0; i < 400; ++i)
    {
        // The products need 64 bits: 28,800,000 * 400 is far beyond int. One second at 48 kHz
        // gives 120 frames per overview point.
        const juce::int64 s = n * i / 400, e = n * (i + 1) / 400;
        const int length = (int) juce::jmax ((juce::int64) 1, e - s);
        overview[(size_t) i] = juce::jmax (decoded.getMagnitude (0, (int) s, juce::jmin (length, frames - (int) s)),
                                           decoded.getMagnitude (1, (int) s, juce::jmin (length, frames - (int) s)));
    }

    {
        // Swapping keeps the lock short; the old audio ends up in decoded and is freed on return.
        const juce::ScopedLock lock (referenceLock);
        std::swap (referenceSource, decoded);
        referenceSourceRate = rate;
    }
    referenceName = nameWithoutExtension (path);
    referenceFilePath = path;
    pendingReferencePath.clear(); // a newer choice wins over a path from an older state
    referenceOverview = std::move (overview);
    referenceTrackLufs.store (loudness);
    // The playback copy is in place before hasReferenceTrack announces it.
    resampleReferenceAudio();
    hasReferenceTrack.store (true);
    storeCapturedReference (bands.getBandLevels(), loudness);
    return {};
}

void KaldraMasterProcessor::resampleReferenceAudio()
{
    const juce::ScopedLock lock (referenceLock);
    juce::AudioBuffer<float> fresh;
    const int frames = referenceSource.getNumSamples();
    if (frames > 0 && referenceSourceRate > 0.0)
    {
        // Rates less than 1 Hz apart count as equal and are copied without interpolation.
        if (std::abs (referenceSourceRate - sampleRate) < 1.0)
            fresh.makeCopyOf (referenceSource);
        else
        {
            const double ratio = referenceSourceRate / sampleRate;
            // Eight frames are held back so the interpolator stays clear of the source's end.
            // 96000 frames at 96 kHz in a 48 kHz session give 48000 - 8 = 47992.
            const juce::int64 m = (juce::int64) ((double) frames / ratio) - 8;
            if (m > 0 && m < (juce::int64) std::numeric_limits<int>::max())
            {
                fresh.setSize (2, (int) m, false, false, true);
                if (fresh.getWritePointer (0) != nullptr && fresh.getWritePointer (1) != nullptr)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // An interpolator carries history between samples, so each channel starts
                        // with a new one.
                        juce::LagrangeInterpolator interpolator;
                        interpolator.process (ratio, referenceSource.getReadPointer (juce::jmin (ch, referenceSource.getNumChannels() - 1)),
                                              fresh.getWritePointer (ch), (int) m);
                    }
                else
                    fresh.setSize (0, 0);
            }
        }
    }
    {
        // Only the swap happens under this lock; the previous buffer is freed after it is
        // released. If nothing could be built, playback becomes empty.
        const juce::SpinLock::ScopedLockType swap (referenceBusy);
        std::swap (fresh, referencePlayback);
    }
}

void KaldraMasterProcessor::clearReferenceTrack()
{
    {
        const juce::ScopedLock lock (referenceLock);
        referenceSource.setSize (2, 0);
    }
    // With no source frames left, this swaps in an empty playback buffer.
    resampleReferenceAudio();
    hasReferenceTrack.store (false);
    referenceTrackLufs.store (-100.0f);
    referenceName.clear();
    referenceFilePath.clear();
    pendingReferencePath.clear(); // a cleared reference must not come back from an old state
    referenceOverview.clear();
    int expected = (int) ListenSource::reference;
    // Falls back to the master only if the reference was being listened to; another choice stays.
    listenSource.compare_exchange_strong (expected, (int) ListenSource::master);
}

void KaldraMasterProcessor::reloadPendingReference()
{
    if (pendingReferencePath.isEmpty() || pendingReferencePath == referenceFilePath)
        return;
    // The path is taken out of the member before the file is checked, so a missing file is not
    // tried again on the next call.
    const auto path = pendingReferencePath;
    pendingReferencePath.clear();
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;

    // Loading stores a new capture measured from the file, so the present values are set aside
    // first.
    const bool hadCapture = hasCapturedReference;
    const float capturedLufs = capturedReferenceLufs;
    float capturedCurve[10];
    std::copy (std::begin (capturedReferenceCurve), std::end (capturedReferenceCurve), capturedCurve);
    const bool hadMatch = hasMatchReference;
    float match[30];
    std::copy (std::begin (matchReference), std::end (matchReference), match);

    loadReferenceFile (path);

    // If the load failed, this only writes the same values back. Without an earlier capture,
    // whatever the load stored remains.
    if (hadCapture)
    {
        capturedReferenceLufs = capturedLufs;
        std::copy (std::begin (capturedCurve), std::end (capturedCurve), capturedReferenceCurve);
    }
    if (hadMatch)
    {
        std::copy (std::begin (match), std::end (match), matchReference);
        hasMatchReference = true;
        // The bells depend on matchReference, so they must be designed again once the saved curve
        // is back.
        updateMatchEq();
    }
}
} // namespace kaldra
