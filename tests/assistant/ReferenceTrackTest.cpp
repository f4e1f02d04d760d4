/*
 * Exercises loading a reference track from disk, from decoding and refusal to resampling, audition
 * and saved state. Fixtures are written into a scratch folder, and loadReference starts a load,
 * waits for it and returns an empty string or the refusal text. A load that succeeds fills the
 * source and playback buffers, the loudness and the curves used by the assistant and match EQ.
 * Tests that go through pendingReferencePath or saved state must call handleAsyncUpdate to start
 * the load and finishReferenceLoad to see its result. The audio thread shares the playback buffer
 * through the referenceBusy lock.
 */
#include "support/AudioFixtures.h"
#include "support/ProcessorHarness.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
// Must equal the loader's text exactly, since refusals are compared as whole strings.
const juce::String unreadable { "That file could not be read. WAV, AIFF and FLAC always work; MP3 and M4A work on Mac and Windows." };

juce::File fixture (const juce::String& name) { return scratchFolder().getChildFile (name); }

// A 4 s programme at 44.1 kHz in every offered format, converted from one 24-bit WAV.
juce::File makeFormat (const juce::String& extension)
{
    // The WAV is made first whatever format is asked for, because the others are converted from
    // it. Files that exist are reused, so the tests share one programme.
    const auto wav = fixture ("programme.wav");
    if (! wav.existsAsFile())
    {
        auto audio = noise (44100.0, 4.0, 0.25f);
        // The tone goes into channel 0 only, so the two channels differ and a swap or a mono mix
        // would show up in a sample comparison.
        audio.addFrom (0, 0, tone (220.0, 44100.0, 4.0, 0.2f), 0, 0, audio.getNumSamples());
        writeWav (wav, audio, 44100.0);
    }
    if (extension == "wav")
        return wav;
    const auto out = fixture ("programme." + extension);
    if (! out.existsAsFile())
    {
        const auto in = wav.getFullPathName().quoted(), dst = out.getFullPathName().quoted();
        if (extension == "mp3")
            run ("ffmpeg -y -i " + in + " -c:a libmp3lame -b:a 192k " + dst);
        else if (extension == "m4a")
            run ("ffmpeg -y -i " + in + " -c:a aac -b:a 192k " + dst);
        else
            run ("sox " + in + " " + dst);
    }
    // Returned even if the converter failed; callers check that the file exists where it matters.
    return out;
}
} // namespace

TEST (ReferenceTrack, EveryOfferedFormatLoadsWithTheRightLoudness)
{
    for (auto ext : { "wav", "aiff", "flac", "ogg", "mp3", "m4a" })
    {
        KaldraMasterProcessor p;
        // Preparing at the file's own rate keeps resampling out of the length and loudness checks.
        p.prepareToPlay (44100.0, 512);
        const auto file = makeFormat (ext);
        ASSERT_TRUE (file.existsAsFile()) << ext;
        ASSERT_EQ (loadReference (p, file.getFullPathName()), juce::String()) << ext;
        EXPECT_TRUE (p.referenceTrack.hasReferenceTrack.load()) << ext;
        EXPECT_EQ (p.referenceTrack.referenceName, juce::String ("programme"));
        // Loudness is measured again from the decoded buffer, not from the original WAV, so losses
        // in the encoder do not count as errors.
        EXPECT_NEAR (p.referenceTrack.referenceTrackLufs.load(), ebuIntegrated (p.referenceTrack.referenceSource, p.referenceTrack.referenceSourceRate), 0.1) << ext;
        EXPECT_TRUE (p.assistant.hasCapturedReference && p.assistant.hasMatchReference) << ext;
        EXPECT_EQ (p.referenceTrack.referenceOverview.size(), 400u);
        // WAV and FLAC must give exactly 176400 samples. The others get 3000 samples of slack,
        // which covers the padding that lossy encoders add.
        EXPECT_NEAR (p.referenceTrack.referenceSource.getNumSamples(), 4 * 44100, juce::String (ext) == "wav" || juce::String (ext) == "flac" ? 0 : 3000) << ext;
    }
}

TEST (ReferenceTrack, LosslessFormatsDecodeSampleExact)
{
    const auto original = fixture ("programme.wav");
    // Called for its side effect: it creates programme.wav, which the reader below opens.
    makeFormat ("flac");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (original));
    ASSERT_NE (r, nullptr);
    juce::AudioBuffer<float> expected (2, (int) r->lengthInSamples);
    r->read (&expected, 0, expected.getNumSamples(), 0, true, true);
    for (auto ext : { "wav", "flac" })
    {
        KaldraMasterProcessor p;
        ASSERT_EQ (loadReference (p, makeFormat (ext).getFullPathName()), juce::String());
        ASSERT_EQ (p.referenceTrack.referenceSource.getNumSamples(), expected.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (p.referenceTrack.referenceSource.getSample (ch, i), expected.getSample (ch, i)) << ext << " " << i;
    }
}

TEST (ReferenceTrack, RefusalsChangeNothing)
{
    const auto good = makeFormat ("wav");
    writeWav (fixture ("half.wav"), noise (44100.0, 0.5, 0.3f), 44100.0);
    // Three seconds long, yet refused as too short. Its 12000 samples outnumber the 8000 of
    // short8k.wav, which passes the length check, so the low rate is what counts.
    writeWav (fixture ("lowrate.wav"), noise (4000.0, 3.0, 0.3f), 4000.0);
    // Noise at about -80 dBFS: not digital zero, but still treated as silent.
    writeWav (fixture ("quiet.wav"), noise (44100.0, 3.0, 0.0001f), 44100.0);
    // Its 8000 samples are fewer than the 8192 of one analysis block, so no level can be measured
    // and the answer is the silent message.
    writeWav (fixture ("short8k.wav"), noise (8000.0, 1.0, 0.3f), 8000.0); // a second but no analysis block
    fixture ("empty.wav").replaceWithText ("");
    {
        juce::MemoryBlock head;
        good.loadFileAsData (head);
        // Forty bytes are fewer than the 44 of a plain WAV header, so the file holds no sample
        // data.
        fixture ("truncated.wav").replaceWithData (head.getData(), 40);
    }
    {
        // A header claiming 2e9 Hz in front of real sample data.
        juce::MemoryBlock data;
        good.loadFileAsData (data);
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        const juce::uint32 rate = 2000000000u;
        // The sample-rate field sits 12 bytes into the "fmt " chunk (after id, size, format, channels).
        const auto* fmt = static_cast<const juce::uint8*> (std::search (bytes, bytes + data.getSize(), "fmt ", "fmt " + 4));
        // If the chunk is not found, the search returns the end of the data and this stops the
        // test before the write below.
        ASSERT_LT (fmt, bytes + data.getSize() - 16);
        std::memcpy (const_cast<juce::uint8*> (fmt) + 12, &rate, 4);
        fixture ("hugerate.wav").replaceWithData (data.getData(), data.getSize());
    }
    // Opening a pipe for reading normally blocks until a writer appears, so the loader has to
    // refuse it without waiting.
    const auto fifo = fixture ("pipe.wav");
    ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);

    const struct
    {
        juce::String path;
        juce::String message;
    } cases[] = {
        { fixture ("missing.wav").getFullPathName(), unreadable },
        { fixture ("empty.wav").getFullPathName(), unreadable },
        { fixture ("truncated.wav").getFullPathName(), unreadable },
        { fixture ("half.wav").getFullPathName(), "That file is shorter than a second." },
        { fixture ("lowrate.wav").getFullPathName(), "That file is shorter than a second." },
        { fixture ("quiet.wav").getFullPathName(), "That file is silent." },
        { fixture ("short8k.wav").getFullPathName(), "That file is silent." },
        { fifo.getFullPathName(), unreadable },
        { fixture ("hugerate.wav").getFullPathName(), unreadable },
        { "relative/path.wav", unreadable },
    };
    KaldraMasterProcessor p;
    // A good reference is loaded first so that each refusal has something to damage: path,
    // loudness and flag must all survive it.
    ASSERT_EQ (loadReference (p, good.getFullPathName()), juce::String());
    const float lufs = p.referenceTrack.referenceTrackLufs.load();
    for (auto& c : cases)
    {
        EXPECT_EQ (loadReference (p, c.path), c.message) << c.path;
        EXPECT_EQ (p.referenceTrack.referenceFilePath, good.getFullPathName());
        EXPECT_EQ (p.referenceTrack.referenceTrackLufs.load(), lufs);
        EXPECT_TRUE (p.referenceTrack.hasReferenceTrack.load());
    }
}

TEST (ReferenceTrack, ExactlyOneSecondIsAnalysedInNineBlocks)
{
    // Exactly one second is accepted, so the limit is inclusive. Its 44100 samples hold nine
    // half-overlapping blocks of 8192, the last starting at 32768.
    writeWav (fixture ("one.wav"), noise (44100.0, 1.0, 0.3f), 44100.0);
    KaldraMasterProcessor p;
    EXPECT_EQ (loadReference (p, fixture ("one.wav").getFullPathName()), juce::String());
    // 30000 samples would still fill six blocks, so this refusal comes from the length rule and
    // not from a lack of data to analyse.
    writeWav (fixture ("short.wav"), noise (44100.0, 30000.0 / 44100.0, 0.3f), 44100.0);
    EXPECT_EQ (loadReference (p, fixture ("short.wav").getFullPathName()), juce::String ("That file is shorter than a second."));
}

TEST (ReferenceTrack, ResamplingKeepsFrequencyAndLevel)
{
    writeWav (fixture ("tone1k.wav"), tone (1000.0, 44100.0, 3.0, 0.5f), 44100.0, 32);
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_EQ (loadReference (p, fixture ("tone1k.wav").getFullPathName()), juce::String());
    const auto& b = p.referenceTrack.referencePlayback;
    // 132300 samples / 0.91875 = 144000, less the 8 samples by which the resampled length is
    // shortened.
    EXPECT_EQ (b.getNumSamples(), (int) (3 * 44100 / (44100.0 / 48000.0)) - 8);
    int crossings = 0;
    // Counts rising zero crossings over one second, starting 0.1 s in to stay clear of the
    // interpolator's start. Without resampling, the same tone would count about 1088.
    for (int i = 4800; i < 4800 + 48000; ++i)
        if (b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f)
            ++crossings;
    EXPECT_NEAR (crossings, 1000, 1);
    EXPECT_NEAR (b.getRMSLevel (0, 4800, 48000), 0.5f / std::sqrt (2.0f), 0.002f);
}

TEST (ReferenceTrack, MonoFilesPlayOnBothChannelsAndClearingKeepsTheMatch)
{
    writeWav (fixture ("mono.wav"), tone (300.0, 48000.0, 2.0, 0.4f, 1), 48000.0);
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_EQ (loadReference (p, fixture ("mono.wav").getFullPathName()), juce::String());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (p.referenceTrack.referencePlayback.getSample (0, i), p.referenceTrack.referencePlayback.getSample (1, i));
    // The version is noted before clearing so that the check below can prove the match EQ was not
    // designed again.
    const int version = p.chain.matchEq.gainVersion.load();
    // Auditioning a reference that is then cleared must fall back to the master.
    p.listening.listenSource.store ((int) kaldra::ListenSource::reference);
    p.clearReferenceTrack();
    EXPECT_EQ (p.listening.listenSource.load(), (int) kaldra::ListenSource::master);
    EXPECT_FALSE (p.referenceTrack.hasReferenceTrack.load());
    // -100 is the loudness reported when no reference is loaded.
    EXPECT_EQ (p.referenceTrack.referenceTrackLufs.load(), -100.0f);
    EXPECT_TRUE (p.assistant.hasMatchReference);
    EXPECT_EQ (p.chain.matchEq.gainVersion.load(), version);
    EXPECT_EQ (p.referenceTrack.referencePlayback.getNumSamples(), 0);
}

TEST (ReferenceTrack, ClearedReferenceIsNotReloadedByALaterUpdate)
{
    const auto good = makeFormat ("wav");
    KaldraMasterProcessor p;
    // Stands in for a path waiting to be loaded. The clear must drop it too, or the next update
    // would bring the reference back.
    p.referenceTrack.pendingReferencePath = good.getFullPathName();
    p.clearReferenceTrack();
    p.handleAsyncUpdate();
    finishReferenceLoad (p);
    EXPECT_FALSE (p.referenceTrack.hasReferenceTrack.load());

    // The same path without a clear does load, which shows that the first half passed because of
    // the clear.
    p.referenceTrack.pendingReferencePath = good.getFullPathName();
    p.handleAsyncUpdate();
    finishReferenceLoad (p);
    EXPECT_TRUE (p.referenceTrack.hasReferenceTrack.load());

    KaldraMasterProcessor q;
    q.referenceTrack.pendingReferencePath = fixture ("moved-away.wav").getFullPathName();
    q.handleAsyncUpdate();
    EXPECT_FALSE (q.referenceTrack.hasReferenceTrack.load());
    // A path that cannot be loaded is still used up, so later updates do not try it again.
    EXPECT_TRUE (q.referenceTrack.pendingReferencePath.isEmpty());
}

TEST (ReferenceTrack, AudioNeverWaitsForTheMessageThread)
{
    writeWav (fixture ("audition.wav"), noise (48000.0, 2.0, 0.3f), 48000.0);
    const auto path = fixture ("audition.wav").getFullPathName();
    KaldraMasterProcessor p;
    makeTransparent (p);
    p.prepareToPlay (48000.0, 256);
    ASSERT_EQ (loadReference (p, path), juce::String());
    p.listening.listenSource.store ((int) kaldra::ListenSource::reference);

    // While the swap lock is held the audio thread carries on and skips the audition.
    std::atomic<int> blocks { 0 };
    // This thread holds the lock for the whole run, so the audio thread can never get it.
    p.referenceTrack.referenceBusy.enter();
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 50; ++i)
        {
            b.clear();
            p.processBlock (b, midi);
            ++blocks;
        }
    });
    audio.join(); // would hang here if the audio thread waited for the lock
    p.referenceTrack.referenceBusy.exit();
    EXPECT_EQ (blocks.load(), 50);
    // At least one skip per block, as a block may be handled in more than one slice.
    EXPECT_GE (p.referenceTrack.referenceSkippedSlices.load(), 50u);

    // Loading and clearing in a loop while audio runs: no crash, no stale buffer.
    std::atomic<bool> running { true };
    std::thread player ([&] {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            b.clear();
            p.processBlock (b, midi);
        }
    });
    for (int i = 0; i < 6; ++i)
    {
        // Not fatal on purpose: an early return would destroy the running std::thread while it is
        // joinable, which ends the whole process.
        EXPECT_EQ (loadReference (p, path), juce::String());
        p.clearReferenceTrack();
    }
    // The player uses p, so it is stopped and joined before p goes out of scope.
    running.store (false);
    player.join();
    EXPECT_FALSE (p.referenceTrack.hasReferenceTrack.load());
}

TEST (ReferenceTrack, StateReloadsTheFileButKeepsItsOwnCurves)
{
    const auto path = makeFormat ("wav").getFullPathName();
    juce::MemoryBlock blob;
    {
        // Destroyed at the end of this scope, so b can learn about the reference only from the
        // saved blob.
        KaldraMasterProcessor a;
        ASSERT_EQ (loadReference (a, path), juce::String());
        // The state's own curves differ from what the file would give.
        a.assistant.capturedReferenceLufs = -6.5f;
        for (int i = 0; i < 10; ++i)
            a.assistant.capturedReferenceCurve[i] = (float) i;
        for (int i = 0; i < 30; ++i)
            a.assistant.matchReference[i] = -(float) i;
        a.getStateInformation (blob);
    }
    KaldraMasterProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    // Restoring the state does not finish the load by itself: this update starts it and the next
    // call waits for the result.
    b.handleAsyncUpdate();
    finishReferenceLoad (b);
    EXPECT_TRUE (b.referenceTrack.hasReferenceTrack.load());
    EXPECT_EQ (b.referenceTrack.referenceFilePath, path);
    // The load works out curves of its own from the file, and they must not replace the restored
    // ones. Otherwise the programme's measured loudness would stand here instead of -6.5.
    EXPECT_FLOAT_EQ (b.assistant.capturedReferenceLufs, -6.5f);
    EXPECT_FLOAT_EQ (b.assistant.capturedReferenceCurve[7], 7.0f);
    EXPECT_NEAR (b.assistant.matchReference[20], -20.0f, 0.01f);
    EXPECT_TRUE (b.assistant.hasMatchReference);
}
