/*
 * Reads MP3 and M4A audio through FFmpeg and offers it as a JUCE audio reader. createReaderFor
 * picks one demuxer and builds a reader, whose constructor opens the demuxer, decoder and sample
 * converter over the caller's stream. readSamples then serves float frames from a pending buffer,
 * which decodeMore refills packet by packet. Decoding only runs forwards, so a request from before
 * the buffer starts again at the beginning.
 */
#include "assistant/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kaldra
{
namespace
{
    // Anything outside this is a corrupt or hostile header, not audio.
    constexpr int maxSampleRate = 768000;
    // The frames in three hours at the highest rate, about 8.3 billion. That is too many for 32
    // bits, hence the cast before multiplying.
    constexpr juce::int64 maxFrames = (juce::int64) 3 * 3600 * maxSampleRate;

    int readPacket (void* opaque, uint8_t* buffer, int size)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        const int got = stream->read (buffer, size);
        // FFmpeg expects an error code at the end of the data, not 0, so an empty or failed read
        // becomes end of file.
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekStream (void* opaque, int64_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        // This request only asks for the size, so the position must not move.
        if ((whence & AVSEEK_SIZE) != 0)
            return stream->getTotalLength();
        juce::int64 target = offset;
        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET: break;
            case SEEK_CUR: target += stream->getPosition(); break;
            case SEEK_END: target += stream->getTotalLength(); break;
            default: return -1;
        }
        return stream->setPosition (target) ? stream->getPosition() : -1;
    }

    // Demuxers must not open anything besides the stream we hand them.
    int refuseNestedOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR (EPERM); }

    // The first frame in pending has the file index decodedStart. Whenever pending is emptied to
    // go forwards, decodedStart first grows by its length, which keeps the two in step. The base
    // class owns the stream and deletes it after this class's destructor has run close.
    class FfmpegReader : public juce::AudioFormatReader
    {
    public:
        FfmpegReader (juce::InputStream* source, const AVInputFormat* demuxer) : juce::AudioFormatReader (source, "FFmpeg")
        {
            // A constructor cannot return a failure, so createReaderFor asks isOpen before handing
            // the reader out.
            ok = open (demuxer);
        }

        ~FfmpegReader() override { close(); }

        bool isOpen() const noexcept { return ok; }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Frames before decodedStart are gone, so a read from further back decodes again from
            // frame 0. A step back that still falls inside pending needs no restart.
            if (startSampleInFile < decodedStart)
                restart();

            // Skip forward to the requested frame.
            while (decodedStart + pending.getNumSamples() <= startSampleInFile && ! finished)
            {
                decodedStart += pending.getNumSamples();
                pending.setSize (pending.getNumChannels(), 0, false, false, true);
                decodeMore();
            }

            int written = 0;
            while (written < numSamples)
            {
                const juce::int64 want = startSampleInFile + written;
                const juce::int64 offsetInPending = want - decodedStart;
                if (offsetInPending >= 0 && offsetInPending < pending.getNumSamples())
                {
                    // With decodedStart 1152, 1152 pending frames and want 2000, the offset is 848
                    // and at most 304 frames are copied before more are decoded.
                    const int n = (int) juce::jmin ((juce::int64) (numSamples - written), pending.getNumSamples() - offsetInPending);
                    // A mono file fills each requested channel from channel 0. The int pointers
                    // carry floats, as usesFloatingPointData tells JUCE.
                    for (int ch = 0; ch < numDestChannels; ++ch)
                        if (destChannels[ch] != nullptr)
                            std::memcpy (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written,
                                         pending.getReadPointer (juce::jmin (ch, (int) numChannels - 1), (int) offsetInPending),
                                         sizeof (float) * (size_t) n);
                    written += n;
                    continue;
                }
                if (finished)
                    break;
                decodedStart += pending.getNumSamples();
                pending.setSize (pending.getNumChannels(), 0, false, false, true);
                decodeMore();
            }

            // The length comes from the container and can exceed what really decodes, so the rest
            // of the request is filled with silence and the read still succeeds.
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr && written < numSamples)
                    std::fill (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written,
                               reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + numSamples, 0.0f);
            return true;
        }

    private:
        // Any step may fail halfway. The pointers start as null, and close, run by the destructor,
        // frees whatever was made by then.
        bool open (const AVInputFormat* demuxer)
        {
            constexpr int ioBufferSize = 32768;
            // Must come from av_malloc, because FFmpeg may free or replace this buffer itself.
            auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
            if (ioBuffer == nullptr)
                return false;
            io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readPacket, nullptr, seekStream);
            if (io == nullptr)
            {
                av_free (ioBuffer);
                return false;
            }
            format = avformat_alloc_context();
            if (format == nullptr)
                return false;
            format->pb = io;
            // Marks io as supplied from outside: closing the format leaves it alone, and close has
            // to free it.
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
            format->io_open = refuseNestedOpen;

            AVDictionary* options = nullptr;
            av_dict_set (&options, "enable_drefs", "0", 0);
            const int opened = avformat_open_input (&format, nullptr, demuxer, &options);
            av_dict_free (&options);
            if (opened < 0)
            {
                format = nullptr; // freed by avformat_open_input on failure
                return false;
            }
            if (avformat_find_stream_info (format, nullptr) < 0)
                return false;

            const AVCodec* codec = nullptr;
            streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            if (streamIndex < 0 || codec == nullptr)
                return false;
            auto* stream = format->streams[streamIndex];
            decoder = avcodec_alloc_context3 (codec);
            if (decoder == nullptr || avcodec_parameters_to_context (decoder, stream->codecpar) < 0
                || avcodec_open2 (decoder, codec, nullptr) < 0)
                return false;

            const int rate = decoder->sample_rate;
            const int inChannels = decoder->ch_layout.nb_channels;
            if (rate <= 0 || rate > maxSampleRate || inChannels <= 0)
                return false;

            AVChannelLayout outLayout;
            av_channel_layout_default (&outLayout, inChannels >= 2 ? 2 : 1);
            // Input and output rates are equal, so only the sample format and the channel layout
            // change: 5.1 becomes stereo, held as separate float channels like those of
            // AudioBuffer.
            if (swr_alloc_set_opts2 (&resampler, &outLayout, AV_SAMPLE_FMT_FLTP, rate, &decoder->ch_layout,
                                     decoder->sample_fmt, rate, 0, nullptr)
                    < 0
                || swr_init (resampler) < 0)
                return false;

            juce::int64 frames = 0;
            // The stream's own duration comes first, then the container's, which is in
            // microseconds: 180 s at 44100 Hz gives 7,938,000 frames. A file that states neither
            // is refused, since lengthInSamples has to be known up front.
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                frames = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, rate });
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                frames = av_rescale (format->duration, rate, AV_TIME_BASE);
            if (frames <= 0 || frames > maxFrames)
                return false;

            sampleRate = rate;
            numChannels = (unsigned int) outLayout.nb_channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = frames;
            packet = av_packet_alloc();
            frame = av_frame_alloc();
            pending.setSize ((int) numChannels, 0);
            return packet != nullptr && frame != nullptr;
        }

        void close()
        {
            av_frame_free (&frame);
            av_packet_free (&packet);
            swr_free (&resampler);
            avcodec_free_context (&decoder);
            if (format != nullptr)
                avformat_close_input (&format);
            if (io != nullptr)
            {
                // Freed through io->buffer because FFmpeg may have swapped the original block, and
                // avio_context_free does not free it. The format is closed first, as it still
                // refers to io.
                av_freep (&io->buffer);
                avio_context_free (&io);
            }
        }

        void restart()
        {
            av_seek_frame (format, streamIndex, 0, AVSEEK_FLAG_BACKWARD);
            // Drops frames left from the old position, and lets a decoder that has been drained
            // accept packets again.
            avcodec_flush_buffers (decoder);
            decodedStart = 0;
            finished = false;
            pending.setSize ((int) numChannels, 0, false, false, true);
        }

        void appendFrame()
        {
            // This is an upper bound: pending grows by it, then shrinks to the count really
            // converted. A failed conversion returns a negative count, taken as 0, so pending
            // keeps its earlier length.
            const int maxOut = swr_get_out_samples (resampler, frame->nb_samples);
            if (maxOut <= 0)
                return;
            const int start = pending.getNumSamples();
            pending.setSize ((int) numChannels, start + maxOut, true, false, true);
            uint8_t* out[2] = { reinterpret_cast<uint8_t*> (pending.getWritePointer (0, start)),
                                reinterpret_cast<uint8_t*> (pending.getWritePointer ((int) numChannels - 1, start)) };
            const int got = swr_convert (resampler, out, maxOut, (const uint8_t**) frame->extended_data, frame->nb_samples);
            pending.setSize ((int) numChannels, start + juce::jmax (0, got), true, false, true);
        }

        // Decodes until at least one frame arrived or the stream ended.
        void decodeMore()
        {
            const int before = pending.getNumSamples();
            while (! finished && pending.getNumSamples() == before)
            {
                // The decoder is asked first, since one packet can give several frames. A result
                // that is neither a frame nor the end falls through to the next packet, so
                // decoding goes on after a damaged one.
                const int received = avcodec_receive_frame (decoder, frame);
                if (received == 0)
                {
                    appendFrame();
                    av_frame_unref (frame);
                    continue;
                }
                if (received == AVERROR_EOF)
                {
                    finished = true;
                    break;
                }
                const int read = av_read_frame (format, packet);
                if (read < 0)
                {
                    // The null packet makes the decoder give up the frames it still holds. One is
                    // taken here, and the next rounds of the loop collect the rest until it
                    // reports the end.
                    avcodec_send_packet (decoder, nullptr); // drain
                    if (avcodec_receive_frame (decoder, frame) == 0)
                    {
                        appendFrame();
                        av_frame_unref (frame);
                        continue;
                    }
                    finished = true;
                    break;
                }
                if (packet->stream_index == streamIndex)
                    avcodec_send_packet (decoder, packet);
                // Packets of other streams, such as cover art, are released too, or their data
                // would leak.
                av_packet_unref (packet);
            }
        }

        bool ok = false;
        AVIOContext* io = nullptr;
        AVFormatContext* format = nullptr;
        AVCodecContext* decoder = nullptr;
        SwrContext* resampler = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        int streamIndex = -1;
        juce::AudioBuffer<float> pending;
        juce::int64 decodedStart = 0;
        bool finished = false;
    };
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat (Container c)
    : juce::AudioFormat (c == Container::mp3 ? "MP3 file" : "MPEG-4 audio file",
                         c == Container::mp3 ? juce::StringArray { ".mp3" } : juce::StringArray { ".m4a" }),
      container (c)
{
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    // Naming the demuxer leaves out format probing, so only the chosen container is tried.
    const auto* demuxer = av_find_input_format (container == Container::mp3 ? "mp3" : "mp4");
    std::unique_ptr<FfmpegReader> reader;
    if (demuxer != nullptr)
        reader = std::make_unique<FfmpegReader> (sourceStream, demuxer);
    if (reader != nullptr && reader->isOpen())
        return reader.release();
    if (reader != nullptr)
    {
        // The reader owns the stream from construction; hand it back when asked to.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;
        return nullptr;
    }
    // Reached only when FFmpeg has no such demuxer. No reader was built to own the stream, so it
    // is deleted directly.
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
} // namespace kaldra
