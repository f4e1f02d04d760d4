// Reference files made to hurt: headers that lie about their length, a huge sparse file and a
// path that turns into a FIFO between loads. The load runs off the message thread, within
// bounded memory, and ends with the right text.
#include "assistant/ReferenceTrackLoader.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <thread>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
const juce::String unreadable { "That file could not be read. WAV, AIFF and FLAC always work; MP3 and M4A work on Mac and Windows." };
const juce::String silent { "That file is silent." };

juce::File fixture (const juce::String& name) { return scratchFolder().getChildFile (name); }

// Resident-set figures of this process from /proc, in MB.
double statusMegabytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string key = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stod (line.substr (key.size())) / 1024.0;
    return -1.0;
}

// Starts a fresh peak: the kernel sets the high-water mark back to the current resident size.
// Sanitizer builds leave it uncalled (their shadow memory is resident too).
[[maybe_unused]] bool resetPeakResident()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    return clear.good();
}

// Waits for the load as the message thread would see it: the processor's asynchronous update,
// called every millisecond, commits the result once the worker is done. Returns the longest
// single update in milliseconds: all the time a load costs the message thread after its start.
double finishTimingTheMessageThread (KaldraMasterProcessor& p)
{
    double longest = 0.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const double patienceMs = 900000.0; // instrumented decoding is many times slower
#else
    const double patienceMs = 120000.0;
#endif
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + patienceMs;
    while (p.isReferenceLoading() && juce::Time::getMillisecondCounterHiRes() < giveUp)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        p.handleAsyncUpdate();
        longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - t0);
    }
    EXPECT_FALSE (p.isReferenceLoading()) << "the reference load did not finish";
    return longest;
}

// A FLAC written by the framework whose stream info then claims another length.
juce::File lyingFlac (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, juce::uint64 claimedFrames)
{
    const auto file = fixture (name);
    file.deleteFile();
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> w (flac.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        if (w == nullptr || ! w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    auto* b = static_cast<juce::uint8*> (data.getData());
    if (data.getSize() < 42 || std::memcmp (b, "fLaC", 4) != 0 || (b[4] & 0x7f) != 0)
        return {};
    // The stream info's 36-bit total: the low nibble of byte 13 and bytes 14-17 of the block.
    auto* info = b + 8;
    info[13] = (juce::uint8) ((info[13] & 0xf0) | ((claimedFrames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8) (claimedFrames >> (24 - 8 * i));
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

// A canonical 16-bit stereo WAV header for dataBytes of samples, then a hole of that size.
juce::File sparseWav (const juce::String& name, juce::uint32 rate, juce::uint32 dataBytes)
{
    const auto file = fixture (name);
    file.deleteFile();
    juce::MemoryOutputStream h;
    h.write ("RIFF", 4);
    h.writeInt ((int) (36 + dataBytes));
    h.write ("WAVEfmt ", 8);
    h.writeInt (16);
    h.writeShort (1);
    h.writeShort (2);
    h.writeInt ((int) rate);
    h.writeInt ((int) (rate * 4));
    h.writeShort (4);
    h.writeShort (16);
    h.write ("data", 4);
    h.writeInt ((int) dataBytes);
    if (! file.replaceWithData (h.getData(), h.getDataSize()))
        return {};
    if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (h.getDataSize() + dataBytes)) != 0)
        return {};
    return file;
}

// One second of MP3 silence whose Xing header claims ten hours of frames.
juce::File lyingMp3 (const juce::String& name)
{
    const auto file = fixture (name);
    file.deleteFile();
    if (! run ("ffmpeg -y -f lavfi -i anullsrc=r=44100:cl=stereo -t 1 -c:a libmp3lame -b:a 128k -write_xing 1 "
               + file.getFullPathName().quoted()))
        return {};
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    auto* b = static_cast<juce::uint8*> (data.getData());
    const auto size = data.getSize();
    for (size_t i = 0; i + 12 <= size; ++i)
    {
        if (std::memcmp (b + i, "Xing", 4) != 0 && std::memcmp (b + i, "Info", 4) != 0)
            continue;
        if ((b[i + 7] & 1) == 0)
            return {};
        const juce::uint32 frames = 10u * 3600u * 44100u / 1152u;
        for (int k = 0; k < 4; ++k)
            b[i + 8 + (size_t) k] = (juce::uint8) (frames >> (24 - 8 * k));
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }
    return {};
}
} // namespace

namespace
{
constexpr double sessionRate = 48000.0;
// Ten minutes at the session rate, both channels, as float: what one buffer of a load may hold.
constexpr double sessionMinutesMb = 600.0 * sessionRate * 2.0 * 4.0 / (1024.0 * 1024.0);

struct HostileFile
{
    const char* name;
    std::function<juce::File()> make;
    const char* outcome;
    double peakBoundMb;
};

const HostileFile hostileFiles[] = {
    // Silence is refused without ever being held.
    { "SilentFlacClaiming49HoursAt384k",
      [] {
          juce::AudioBuffer<float> silence (2, 384000);
          silence.clear();
          return lyingFlac ("lying-silent.flac", silence, 384000.0, (juce::uint64) 49 * 3600 * 384000);
      },
      "That file is silent.", 64.0 },
    { "Sparse2GBWavAt384k", [] { return sparseWav ("sparse.wav", 384000u, 0x7fff0000u); }, "That file is silent.", 64.0 },
    { "SilentMp3WhoseXingClaims10Hours", [] { return lyingMp3 ("lying.mp3"); }, "That file is silent.", 64.0 },
    // Real audio behind a lying header is accepted: its ten minutes at the session rate, held
    // as the source and the audition copy, never at the file's rate.
    { "NoiseFlacClaiming49HoursAt384k",
      [] { return lyingFlac ("lying-noise.flac", noise (384000.0, 2.0, 0.3f), 384000.0, (juce::uint64) 49 * 3600 * 384000); },
      "", 2.0 * sessionMinutesMb + 64.0 },
};

class ReferenceTrackHostileFile : public ::testing::TestWithParam<HostileFile>
{};
} // namespace

TEST_P (ReferenceTrackHostileFile, LoadsOffTheMessageThreadInBoundedMemory)
{
    const auto& c = GetParam();
    const auto file = c.make();
    ASSERT_TRUE (file.existsAsFile()) << c.name;
    const juce::String expected (c.outcome);

    KaldraMasterProcessor p;
    p.prepareToPlay (sessionRate, 512);
    // A sanitizer's shadow memory is resident too: the bound holds for the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool peakReset = false;
#else
    const bool peakReset = resetPeakResident();
#endif
    const double before = statusMegabytes ("VmRSS");

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (p.loadReferenceFile (file.getFullPathName()), juce::String());
    const double startMs = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_TRUE (p.isReferenceLoading());
    const double longestUpdateMs = finishTimingTheMessageThread (p);
    const double totalMs = juce::Time::getMillisecondCounterHiRes() - t0;
    juce::String outcome;
    ASSERT_TRUE (p.takeReferenceLoadResult (outcome));
    const double peakMb = statusMegabytes ("VmHWM") - before;

    EXPECT_EQ (outcome, expected);
    EXPECT_EQ (p.referenceTrack.hasReferenceTrack.load(), expected.isEmpty());
    // The message thread only starts the load and commits it: the printed figures are a fraction
    // of a millisecond. The bound is a loose sanity check, not a timing: any thread of a busy
    // machine can be stalled for tens of milliseconds, while each of these loads takes far longer
    // than the bound, so a step that waited for the load would still exceed it.
    constexpr double messageThreadBoundMs = 200.0;
    EXPECT_GT (totalMs, 2.0 * messageThreadBoundMs) << "the load is long enough for the bound to tell";
    EXPECT_LT (startMs, messageThreadBoundMs);
    EXPECT_LT (longestUpdateMs, messageThreadBoundMs);
    if (peakReset)
    {
        EXPECT_LT (peakMb, c.peakBoundMb);
    }
    if (expected.isEmpty())
    {
        EXPECT_EQ (p.referenceTrack.referenceSourceRate, sessionRate);
        EXPECT_EQ (p.referenceTrack.referenceSource.getNumSamples(), (int) (600.0 * 384000.0 / 8.0) - 8) << "ten minutes, resampled";
        EXPECT_EQ (p.referenceTrack.referencePlayback.getNumSamples(), p.referenceTrack.referenceSource.getNumSamples());
        EXPECT_GT (p.referenceTrack.referencePlayback.getMagnitude (0, 0, 96000), 0.2f);
        EXPECT_EQ (p.referenceTrack.referencePlayback.getMagnitude (0, 100000, 100000), 0.0f);
    }
    std::printf ("[ figures  ] %s: start %.2f ms, longest message-thread update %.2f ms, load %.0f ms, peak +%.0f MB%s\n",
                 c.name, startMs, longestUpdateMs, totalMs, peakMb, peakReset ? "" : " (peak not resettable)");
}

INSTANTIATE_TEST_SUITE_P (Files, ReferenceTrackHostileFile, ::testing::ValuesIn (hostileFiles),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ReferenceTrackHostile, APathSwappedWithAFifoNeverBlocksAnOpen)
{
    const auto good = fixture ("swap-good.wav");
    writeWav (good, noise (44100.0, 1.0, 0.3f), 44100.0, 16);
    const auto path = fixture ("swap.wav"), other = fixture ("swap-other.wav");
    path.deleteFile();
    other.deleteFile();
    ASSERT_TRUE (good.copyFileTo (path));
    ASSERT_EQ (::mkfifo (other.getFullPathName().toRawUTF8(), 0600), 0);

    // Another process would do this: swap the two names as fast as it can.
    std::atomic<bool> swapping { true };
    std::atomic<int> swaps { 0 };
    std::thread swapper ([&] {
        while (swapping.load())
            if (::renameat2 (AT_FDCWD, path.getFullPathName().toRawUTF8(), AT_FDCWD, other.getFullPathName().toRawUTF8(), RENAME_EXCHANGE) == 0)
                ++swaps;
    });

    KaldraMasterProcessor p;
    int accepted = 0, refused = 0;
    for (int i = 0; i < 300; ++i)
    {
        const auto outcome = loadReference (p, path.getFullPathName());
        if (outcome.isEmpty())
            ++accepted;
        else if (outcome == unreadable)
            ++refused;
        else
            ADD_FAILURE() << outcome;
        if (p.isReferenceLoading())
            break; // a load that never ends: the open blocked
    }
    swapping.store (false);
    swapper.join();
    EXPECT_EQ (accepted + refused, 300);
    EXPECT_GT (swaps.load(), 300);
    std::printf ("[ figures  ] 300 loads during %d swaps: %d accepted, %d refused\n", swaps.load(), accepted, refused);
}

TEST (ReferenceTrackHostile, ANewLoadOrAClearCancelsTheRunningLoad)
{
    const auto slow = lyingFlac ("cancel-noise.flac", noise (384000.0, 2.0, 0.3f), 384000.0, (juce::uint64) 49 * 3600 * 384000);
    const auto quick = fixture ("cancel-quick.wav");
    writeWav (quick, noise (48000.0, 2.0, 0.3f), 48000.0);
    ASSERT_TRUE (slow.existsAsFile());

    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.loadReferenceFile (slow.getFullPathName());
    EXPECT_EQ (loadReference (p, quick.getFullPathName()), juce::String());
    EXPECT_EQ (p.referenceTrack.referenceFilePath, quick.getFullPathName());
    EXPECT_EQ (p.referenceTrack.referenceSource.getNumSamples(), 96000) << "the first file never arrives";
    juce::String late;
    EXPECT_FALSE (p.takeReferenceLoadResult (late)) << "one result per load that finished";

    p.loadReferenceFile (slow.getFullPathName());
    p.clearReferenceTrack();
    EXPECT_FALSE (p.isReferenceLoading());
    // The cancelled worker's own notification must not bring it back.
    for (int i = 0; i < 50; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    EXPECT_FALSE (p.referenceTrack.hasReferenceTrack.load());
    EXPECT_FALSE (p.takeReferenceLoadResult (late));
}

TEST (ReferenceTrackHostile, ChunkedAnalysisMatchesOnePassOverTheWholeFile)
{
    // Several chunks long, at rates that resample up, down and not at all.
    for (const auto& [fileRate, sessionRate] : { std::pair { 44100.0, 48000.0 }, std::pair { 96000.0, 44100.0 },
                                                 std::pair { 48000.0, 48000.0 }, std::pair { 22050.0, 96000.0 } })
    {
        const auto audio = [&] {
            auto a = noise (fileRate, 7.3, 0.2f, 5);
            a.addFrom (0, 0, tone (330.0, fileRate, 7.3, 0.3f), 0, 0, a.getNumSamples());
            return a;
        }();
        const auto file = fixture ("chunked-" + juce::String ((int) fileRate) + ".wav");
        writeWav (file, audio, fileRate, 32);
        const int n = audio.getNumSamples();

        std::atomic<bool> never { false };
        const auto a = kaldra::analyseReferenceFile (file.getFullPathName(), sessionRate, never);
        ASSERT_TRUE (a.refusal.isEmpty()) << a.refusal;

        // The reference: one interpolator run over the whole file, as a single pass would.
        const bool copy = std::abs (fileRate - sessionRate) < 1.0;
        const double ratio = fileRate / sessionRate;
        const int m = copy ? n : (int) ((double) n / ratio) - 8;
        ASSERT_EQ (a.audio.getNumSamples(), m) << fileRate << " -> " << sessionRate;
        EXPECT_EQ (a.audioRate, copy ? fileRate : sessionRate);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<float> expected ((size_t) m);
            if (copy)
                std::copy (audio.getReadPointer (ch), audio.getReadPointer (ch) + n, expected.begin());
            else
            {
                juce::LagrangeInterpolator whole;
                whole.process (ratio, audio.getReadPointer (ch), expected.data(), m);
            }
            for (int i = 0; i < m; ++i)
                ASSERT_EQ (a.audio.getSample (ch, i), expected[(size_t) i]) << fileRate << " -> " << sessionRate << " ch " << ch << " at " << i;
        }

        // Overview: the peak of each of 400 equal slices.
        ASSERT_EQ (a.overview.size(), 400u);
        for (int i = 0; i < 400; ++i)
        {
            const int s = (int) ((juce::int64) n * i / 400), e = (int) ((juce::int64) n * (i + 1) / 400);
            EXPECT_EQ (a.overview[(size_t) i], std::max (audio.getMagnitude (0, s, e - s), audio.getMagnitude (1, s, e - s))) << i;
        }

        // Bands: half-overlapping blocks over the whole file in one go.
        kaldra::BandAnalyser whole;
        std::vector<float> mono ((size_t) kaldra::BandAnalyser::blockSize);
        for (int start = 0; start + kaldra::BandAnalyser::blockSize <= n; start += kaldra::BandAnalyser::blockSize / 2)
        {
            for (int j = 0; j < kaldra::BandAnalyser::blockSize; ++j)
                mono[(size_t) j] = (audio.getSample (0, start + j) + audio.getSample (1, start + j)) * 0.5f;
            whole.addBlock (mono.data(), fileRate);
        }
        const auto levels = whole.getBandLevels();
        for (size_t b = 0; b < levels.size(); ++b)
            EXPECT_EQ (a.bandLevels[b], levels[b]) << b;
        EXPECT_NEAR (a.loudnessLufs, ebuIntegrated (audio, fileRate), 0.1);
    }
}
