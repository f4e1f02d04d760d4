/*
 * Decodes a reference file and measures it, returning audio, loudness, band levels and a peak
 * overview, or a refusal message. openRegularFile yields a stream, openReader finds a decoder for
 * it, and analyseReferenceFile hands each decoded chunk to the loudness meter, the band feed, the
 * overview and, if the rates differ, the resampler, so one decoding pass serves them all. These
 * keep state between chunks, so chunks must arrive in order and without gaps. makeAudition works
 * apart from that pass, turning audio already in memory into a stereo buffer at the session rate.
 */
#include "assistant/ReferenceTrackLoader.h"
#include "assistant/FfmpegAudioFormat.h"
#include "engine/LoudnessMeter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kaldra
{
namespace
{
    const juce::String unreadable { "That file could not be read. WAV, AIFF and FLAC always work; MP3 and M4A work on Mac and Windows." };
    const juce::String tooShort { "That file is shorter than a second." };
    const juce::String silent { "That file is silent." };

    // Beyond this a header is corrupt or hostile rather than audio.
    constexpr double maxPlausibleRate = 384000.0;
    // Longer files are not refused; only their first ten minutes are used.
    constexpr double maxSeconds = 600.0;
    constexpr int meterBlock = 4096;
    constexpr int overviewPoints = 400;
    // A whole number of meter blocks and analyser hops, so chunking changes no result.
    constexpr int chunkFrames = 16 * meterBlock;
    constexpr int resampleOutputChunk = 16384;

    // Callers recognise a failure by a non-empty refusal, so the message must never be empty.
    ReferenceTrackAnalysis refused (const juce::String& message)
    {
        ReferenceTrackAnalysis r;
        r.refusal = message;
        return r;
    }

    // Takes over the stream. If no format accepts the file, the stream is destroyed on return and
    // its descriptor closed.
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::String& path, std::unique_ptr<DescriptorInputStream> stream)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        formats.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::Container::mp3), false);
        formats.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::Container::mpeg4), false);

        // The name only picks the formats to try, by extension; the data comes from the descriptor.
        const juce::File named (path);
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat (i);
            // Rewinds before each attempt, because a format that gave up may have read part of the
            // stream.
            if (! format->canHandleFile (named) || ! stream->setPosition (0))
                continue;
            // Passing false leaves the stream with us when the attempt fails, so the next format
            // can still use it.
            if (auto* reader = format->createReaderFor (stream.get(), false))
            {
                stream.release(); // the reader owns it now
                return std::unique_ptr<juce::AudioFormatReader> (reader);
            }
        }
        return nullptr;
    }

    // Compares with exact zero, so even the faintest noise counts as sound; skipping a block on
    // this test loses nothing when the destination is already zero.
    bool hasSound (const float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            if (x[i] != 0.0f)
                return true;
        return false;
    }

    // Analysis blocks of the band analyser overlap by half; the unused tail is kept for the next chunk.
    class BandFeed
    {
    public:
        // After an add fewer than blockSize samples remain, so this room always fits the tail plus
        // a full chunk; n must not exceed chunkFrames.
        BandFeed (BandAnalyser& analyser, double rate)
            : bands (analyser), fileRate (rate), mono ((size_t) (BandAnalyser::blockSize + chunkFrames)) {}

        void add (const float* left, const float* right, int n) noexcept
        {
            float* m = mono.data() + held;
            for (int j = 0; j < n; ++j)
                m[j] = (left[j] + right[j]) * 0.5f;
            held += n;
            int start = 0;
            // Advances by half a block while a whole one still fits. If a block were 8 samples and
            // 20 were held, blocks would start at 0, 4, 8 and 12, and the last 4 samples would be
            // kept.
            for (; start + BandAnalyser::blockSize <= held; start += BandAnalyser::blockSize / 2)
                bands.addBlock (mono.data() + start, fileRate);
            // Source and destination may overlap, hence memmove.
            std::memmove (mono.data(), mono.data() + start, (size_t) (held - start) * sizeof (float));
            held -= start;
        }

    private:
        BandAnalyser& bands;
        double fileRate;
        std::vector<float> mono;
        int held = 0;
    };

    // Peak of each of 400 equal slices of the n frames, fed in order.
    class OverviewFeed
    {
    public:
        explicit OverviewFeed (juce::int64 frames) : n (frames), peaks ((size_t) overviewPoints, 0.0f) {}

        void add (const float* left, const float* right, int count) noexcept
        {
            for (int j = 0; j < count; ++j, ++frame)
            {
                // The bound keeps the index at 399 at most, so the last slice takes whatever
                // frames are left.
                while (slice < overviewPoints - 1 && frame >= sliceEnd())
                    ++slice;
                auto& p = peaks[(size_t) slice];
                p = std::max (p, std::max (std::abs (left[j]), std::abs (right[j])));
            }
        }

        // Empties the feed, so call it once, after the last add.
        std::vector<float> take() { return std::move (peaks); }

    private:
        // Multiplying before dividing spreads the remainder over the slices: 8100 frames give ends
        // at 20, 40, 60 and 81. The product needs 64 bits for long files. The second term gives a
        // slice at least one frame when n is below 400.
        juce::int64 sliceEnd() const noexcept { return juce::jmax (n * (slice + 1) / overviewPoints, n * slice / overviewPoints + 1); }

        juce::int64 n, frame = 0;
        int slice = 0;
        std::vector<float> peaks;
    };

    // Resamples chunk by chunk into the destination exactly as one pass over the whole file
    // would: the interpolators keep their state and unread input carries over.
    class ChunkedResampler
    {
    public:
        // speedRatio is input frames per output frame, so 96 kHz to 48 kHz is 2. The destination
        // must already be zero-filled at its final length, since silent stretches are not written.
        ChunkedResampler (double speedRatio, juce::AudioBuffer<float>& destination)
            : ratio (speedRatio), dest (destination), total (destination.getNumSamples())
        {
            // Space for input left unread by the previous chunk. While output is still due, that
            // is less than 2 * ratio + 1 samples, because the loop in add stops only once fewer
            // than one output is surely covered.
            const auto carryRoom = (size_t) (4.0 * ratio) + 16;
            for (int ch = 0; ch < 2; ++ch)
            {
                input[ch].resize ((size_t) chunkFrames + carryRoom);
                output[ch].resize ((size_t) resampleOutputChunk);
            }
        }

        void add (const juce::AudioBuffer<float>& chunk, int n, bool last)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (input[ch].data() + pending, chunk.getReadPointer (ch), (size_t) n * sizeof (float));
            pending += n;

            int used = 0;
            for (;;)
            {
                // Until the last chunk, produce only what the input surely covers (each output
                // needs at most ratio more input, plus the interpolator's own lead).
                int k = (int) juce::jmin ((juce::int64) resampleOutputChunk, total - produced);
                // With a ratio of 2 and 101 unread samples this allows 49 outputs, which use about
                // 98. On the last chunk only total limits the count; the caller sets it eight
                // frames short of the input's worth, which leaves the interpolator its lead.
                if (! last)
                    k = juce::jmin (k, (int) std::floor ((double) (pending - used - 1) / ratio) - 1);
                if (k <= 0)
                    break;
                int consumed = 0;
                // Both channels run at the same ratio over the same counts, so they consume the
                // same amount and the last value serves for both.
                for (int ch = 0; ch < 2; ++ch)
                    consumed = interpolators[ch].process (ratio, input[ch].data() + used, output[ch].data(), k);
                used += consumed;
                write (k);
            }
            // Moves the unread input to the front, where the next chunk is appended to it.
            for (int ch = 0; ch < 2; ++ch)
                std::memmove (input[ch].data(), input[ch].data() + used, (size_t) (pending - used) * sizeof (float));
            pending -= used;
        }

    private:
        void write (int k)
        {
            // Silence stays untouched zero pages: a silent file never becomes resident.
            for (int ch = 0; ch < 2; ++ch)
                if (hasSound (output[ch].data(), k))
                    std::memcpy (dest.getWritePointer (ch, (int) produced), output[ch].data(), (size_t) k * sizeof (float));
            // Advances over skipped silence too, or later sound would land too early.
            produced += k;
        }

        double ratio;
        juce::AudioBuffer<float>& dest;
        juce::int64 total, produced = 0;
        juce::LagrangeInterpolator interpolators[2];
        std::vector<float> input[2], output[2];
        int pending = 0;
    };

    // Zero-filled by the system, so pages that only ever hold silence are never touched.
    bool allocateSilent (juce::AudioBuffer<float>& buffer, juce::int64 frames)
    {
        // An AudioBuffer counts samples in int, so a larger length is refused before the cast
        // could wrap.
        if (frames <= 0 || frames >= (juce::int64) std::numeric_limits<int>::max())
            return false;
        buffer.setSize (2, (int) frames, false, true, false);
        // Checks the channel pointers as well as the size, so callers get false instead of a
        // buffer they cannot write to.
        return buffer.getNumSamples() == (int) frames && buffer.getWritePointer (0) != nullptr && buffer.getWritePointer (1) != nullptr;
    }
} // namespace

//==============================================================================
DescriptorInputStream::DescriptorInputStream (int descriptor, juce::int64 totalLength) noexcept
    : fd (descriptor), length (totalLength)
{
}

DescriptorInputStream::~DescriptorInputStream()
{
    // The stream owns the descriptor from construction on.
    if (fd >= 0)
        ::close (fd);
}

int DescriptorInputStream::read (void* destBuffer, int maxBytesToRead)
{
    // length is the size found when the file was opened, so data appended later is not read.
    if (maxBytesToRead <= 0 || position >= length)
        return 0;
    const auto wanted = (size_t) juce::jmin ((juce::int64) maxBytesToRead, length - position);
    ssize_t got;
    // pread takes the offset explicitly and leaves the descriptor's own position alone, so
    // position is the only cursor. A call interrupted by a signal is repeated; other errors look
    // like the end of the file, and a short read advances by what actually arrived.
    do
        got = ::pread (fd, destBuffer, wanted, (off_t) position);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    position += got;
    return (int) got;
}

bool DescriptorInputStream::setPosition (juce::int64 newPosition)
{
    // A target outside the file is clamped and reported as false, with the cursor left at the
    // nearest end.
    position = juce::jlimit ((juce::int64) 0, length, newPosition);
    return position == newPosition;
}

std::unique_ptr<DescriptorInputStream> openRegularFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return nullptr;
    // Non-blocking, so a FIFO or device put in the file's place cannot hold the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat info
    {};
    // Checks the open descriptor rather than the path, so the result holds for the very file that
    // will be read even if the path is replaced. No stream owns the descriptor yet, so it is
    // closed by hand here.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }
    return std::make_unique<DescriptorInputStream> (fd, (juce::int64) info.st_size);
}

// Returns two channels, or an empty buffer when there is nothing to convert or the memory cannot
// be had.
juce::AudioBuffer<float> makeAudition (const juce::AudioBuffer<float>& source, double sourceRate, double sessionRate)
{
    juce::AudioBuffer<float> fresh;
    const int frames = source.getNumSamples();
    // Written as a negated comparison so that a NaN rate is turned away as well.
    if (frames <= 0 || source.getNumChannels() < 1 || ! (sourceRate > 0.0))
        return fresh;
    // Rates less than 1 Hz apart count as equal, and the samples are copied unchanged.
    if (std::abs (sourceRate - sessionRate) < 1.0)
    {
        if (! allocateSilent (fresh, frames))
            return {};
        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono source feeds both output channels.
            const float* from = source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1));
            for (int start = 0; start < frames; start += chunkFrames)
            {
                const int len = juce::jmin (chunkFrames, frames - start);
                if (hasSound (from + start, len))
                    std::memcpy (fresh.getWritePointer (ch, start), from + start, (size_t) len * sizeof (float));
            }
        }
        return fresh;
    }
    const double ratio = sourceRate / sessionRate;
    // The eight frames taken off keep the interpolator from reading past the source: 960000 frames
    // at 96 kHz become 479992 at 48 kHz. A session rate of zero makes the ratio infinite and the
    // count -8, which ends in an empty buffer.
    const juce::int64 m = (juce::int64) ((double) frames / ratio) - 8;
    if (! allocateSilent (fresh, m))
        return {};
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1)), fresh.getWritePointer (ch), (int) m);
    }
    return fresh;
}

// Runs on the loader's thread. Refusal and cancellation are separate outcomes: a cancelled result
// carries no message.
ReferenceTrackAnalysis analyseReferenceFile (const juce::String& path, double sessionRate, const std::atomic<bool>& cancelled)
{
    auto stream = openRegularFile (path);
    if (stream == nullptr)
        return refused (unreadable);
    // Read before the stream is moved into the reader.
    const juce::int64 fileBytes = stream->getTotalLength();
    auto reader = openReader (path, std::move (stream));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 0)
        return refused (unreadable);

    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate > maxPlausibleRate)
        return refused (unreadable);
    // The frame count to analyse, capped at ten minutes; jmax stops a negative rate from producing
    // a negative cap.
    const juce::int64 n = juce::jmin ((juce::int64) (maxSeconds * juce::jmax (rate, 0.0)), reader->lengthInSamples);
    // One second means as many frames as the rate: at 44.1 kHz, 44099 frames are refused and 44100
    // pass.
    if (rate < 8000.0 || n < (juce::int64) rate)
        return refused (tooShort);

    // Uncompressed files cannot hold more frames than their bytes allow.
    const auto formatName = reader->getFormatName();
    if (formatName.startsWith ("WAV") || formatName.startsWith ("AIFF"))
    {
        // A 16-bit stereo frame takes 4 bytes, so a 1000000-byte file may claim at most 250001
        // frames. The test comes before allocation, so a false length in the header reserves no
        // memory. jmax keeps the divisor above zero for depths under 8 bits.
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
        if (n > fileBytes / bytesPerFrame + 1)
            return refused (unreadable);
    }

    ReferenceTrackAnalysis result;
    // Without a valid session rate the audio stays at the file's own rate.
    const bool resample = std::abs (rate - sessionRate) >= 1.0 && sessionRate > 0.0;
    const double ratio = resample ? rate / sessionRate : 1.0;
    result.audioRate = resample ? sessionRate : rate;
    const juce::int64 outputFrames = resample ? (juce::int64) ((double) n / ratio) - 8 : n;
    // At an extremely low session rate no output frames may remain; the audio then stays empty
    // while the measurements still run.
    if (outputFrames > 0 && ! allocateSilent (result.audio, outputFrames))
        return refused (unreadable);

    juce::AudioBuffer<float> chunk (2, chunkFrames);
    LoudnessMeter meter;
    // The meter and the band feed work on the decoded samples at the file's rate, so their results
    // do not depend on the session rate.
    meter.prepare (rate);
    BandAnalyser bands;
    BandFeed bandFeed (bands, rate);
    OverviewFeed overview (n);
    std::unique_ptr<ChunkedResampler> resampler;
    if (resample && outputFrames > 0)
        resampler = std::make_unique<ChunkedResampler> (ratio, result.audio);

    for (juce::int64 position = 0; position < n;)
    {
        // Polled once per chunk of 65536 frames, about 1.4 seconds of audio at 48 kHz, which
        // bounds the work done after a cancel.
        if (cancelled.load (std::memory_order_relaxed))
        {
            // Drops the partly filled audio before the flag is set.
            result = {};
            result.cancelled = true;
            return result;
        }
        const int len = (int) juce::jmin ((juce::int64) chunkFrames, n - position);
        // A read error midway refuses the whole file instead of keeping a partial track.
        if (! reader->read (&chunk, 0, len, position, true, true))
            return refused (unreadable);
        // The feeds below expect two channels, so mono is doubled.
        if (reader->numChannels == 1)
            chunk.copyFrom (1, 0, chunk, 0, 0, len);
        const float* l = chunk.getReadPointer (0);
        const float* r = chunk.getReadPointer (1);

        for (int start = 0; start < len; start += meterBlock)
            meter.process (l + start, r + start, juce::jmin (meterBlock, len - start));
        bandFeed.add (l, r, len);
        overview.add (l, r, len);

        // The flag must be true for the final chunk, or the resampler holds back the end of the
        // track.
        if (resampler != nullptr)
            resampler->add (chunk, len, position + len == n);
        else if (! resample)
            for (int ch = 0; ch < 2; ++ch)
                if (hasSound (chunk.getReadPointer (ch), len))
                    result.audio.copyFrom (ch, (int) position, chunk, ch, 0, len);
        position += len;
    }

    const float loudness = meter.integratedLufs.load();
    // The negation also catches a NaN loudness. A file that never filled one analyser block has no
    // band levels, so it is refused too.
    if (bands.getBlockCount() == 0 || ! (loudness >= -60.0f))
        return refused (silent);

    result.loudnessLufs = loudness;
    result.bandLevels = bands.getBandLevels();
    result.overview = overview.take();
    return result;
}
} // namespace kaldra
