#include "engine/AnalysisRing.h"
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using kaldra::AnalysisRing;

namespace
{
// Frame k carries the value k + 1 on the left and -(k + 1) on the right, so both the
// order and the channel of every copied sample can be checked.
void appendNumbered (AnalysisRing& ring, int firstFrame, int count, int sliceLength)
{
    std::vector<float> l ((size_t) sliceLength), r ((size_t) sliceLength);
    for (int done = 0; done < count;)
    {
        const int n = std::min (sliceLength, count - done);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = (float) (firstFrame + done + i + 1);
            r[(size_t) i] = -(float) (firstFrame + done + i + 1);
        }
        ring.push (l.data(), r.data(), n);
        done += n;
    }
}
} // namespace

TEST (AnalysisRing, CopiesTheNewestFramesOldestFirst)
{
    struct Case
    {
        int appended;
        int slice;
        int copied;
        int firstExpected;
        int leadingZeros;
    };
    const Case cases[] = {
        { 20000, 512, 16384, 3616, 0 }, // wrapped once: frames 3616..19999
        { 10, 10, 16, 0, 6 },           // fresh ring: zeros, then the ten frames
        { 10, 3, 10, 0, 0 },            // exactly what was written, across slice edges
        { 16384, 1000, 16384, 0, 0 },   // full ring, write index back at 0
        { 50000, 333, 4096, 50000 - 4096, 0 },
        { 5, 5, 1, 4, 0 }, // only the newest frame
    };

    for (const auto& c : cases)
    {
        auto ring = std::make_unique<AnalysisRing>();
        appendNumbered (*ring, 0, c.appended, c.slice);

        std::vector<float> l ((size_t) c.copied, 99.0f), r ((size_t) c.copied, 99.0f);
        ring->copyLatest (l.data(), r.data(), c.copied);

        for (int i = 0; i < c.copied; ++i)
        {
            const float expected = i < c.leadingZeros ? 0.0f : (float) (c.firstExpected + (i - c.leadingZeros) + 1);
            ASSERT_EQ (l[(size_t) i], expected) << "appended " << c.appended << " copied " << c.copied << " at " << i;
            ASSERT_EQ (r[(size_t) i], -expected) << "appended " << c.appended << " copied " << c.copied << " at " << i;
        }
        EXPECT_EQ (ring->getWriteIndex(), c.appended % AnalysisRing::length);
    }
}

TEST (AnalysisRing, CopyOfNothingOrTooMuchStaysInBounds)
{
    auto ring = std::make_unique<AnalysisRing>();
    appendNumbered (*ring, 0, 100, 100);

    float l[4] = { 7, 7, 7, 7 }, r[4] = { 7, 7, 7, 7 };
    ring->copyLatest (l, r, 0);
    ring->copyLatest (l, r, -3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (l[i], 7.0f);

    // Asking for more than the ring holds copies exactly one ring's worth.
    std::vector<float> bigL (AnalysisRing::length + 8, 7.0f), bigR (AnalysisRing::length + 8, 7.0f);
    ring->copyLatest (bigL.data(), bigR.data(), AnalysisRing::length + 8);
    EXPECT_EQ (bigL[AnalysisRing::length - 1], 100.0f);
    EXPECT_EQ (bigL[AnalysisRing::length], 7.0f);
}

// One writer appends numbered frames while a reader copies continuously. Every copied
// sample must be a frame that belongs at its ring position (the same frame or a newer lap
// of it), must already have been written, and must be no older than what the writer had
// published before the copy began.
TEST (AnalysisRing, ReaderRacingTheWriterSeesOnlyFramesInPlace)
{
    auto ring = std::make_unique<AnalysisRing>();
    constexpr int totalFrames = 3'000'000; // stays below 2^24, exact in float
    std::atomic<int> published { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> copies { 0 };
    // On a loaded machine the writer could finish before the reader ever runs: it stays within
    // a few ring lengths of the reader's progress, which still leaves every copy racing a write.
    constexpr int leadPerCopy = 4 * AnalysisRing::length;

    std::thread writer ([&] {
        int written = 0, slice = 1;
        while (written < totalFrames && ! done.load())
        {
            if (written >= AnalysisRing::length && written > (copies.load() + 1) * leadPerCopy)
            {
                std::this_thread::yield();
                continue;
            }
            const int n = std::min (slice, totalFrames - written);
            appendNumbered (*ring, written, n, n);
            written += n;
            published.store (written);
            slice = slice % 700 + 37;
        }
        done.store (true);
    });

    while (published.load() < AnalysisRing::length)
        std::this_thread::yield();

    int faults = 0;
    std::vector<float> l (AnalysisRing::length), r (AnalysisRing::length);
    const int counts[] = { 4096, 16384, 2048, 8192, 1 };
    // Frames of a slice in progress may show before it is published, and the writer may not
    // have published the slice before that yet: up to two slices beyond the counter.
    constexpr int longestSlice = 736;
    for (int round = 0; ! done.load() && faults == 0; ++round)
    {
        const int count = counts[round % 5];
        const int before = published.load();
        ring->copyLatest (l.data(), r.data(), count);
        const int after = published.load();
        ++copies;

        for (int c = 0; c < 2 && faults == 0; ++c)
        {
            const float* channel = c == 0 ? l.data() : r.data();
            const float sign = c == 0 ? 1.0f : -1.0f;
            const int first = (int) (channel[0] * sign);
            for (int i = 0; i < count; ++i)
            {
                const int value = (int) (channel[i] * sign);
                const bool written = value <= after + 2 * longestSlice;
                const bool fresh = value >= before - count + 1 + i;
                const bool inPlace = ((value - first - i) % AnalysisRing::length + AnalysisRing::length) % AnalysisRing::length == 0;
                if (! (written && fresh && inPlace))
                {
                    ADD_FAILURE() << "frame " << value << " at " << i << " of " << count << " (published " << before
                                  << ".." << after << "): written " << written << ", fresh " << fresh << ", in place " << inPlace;
                    ++faults;
                    break;
                }
            }
        }
    }
    done.store (true);
    writer.join();
    EXPECT_GT (copies.load(), 10);
}
