// The module-page displays meet the smallest sizes a layout can give them and data that is not
// finite: nothing crashes and no coordinate that is not finite reaches the renderer.
#include "DisplayProbe.h"
#include "FiniteGeometryContext.h"
#include "editor/displays/ClipDisplay.h"
#include "editor/displays/CompDisplay.h"
#include "editor/displays/GainReductionHistory.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/displays/ResonanceDisplay.h"
#include "editor/displays/TapeDisplay.h"
#include "editor/displays/TonalBalanceDisplay.h"

#include <limits>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
// Kept at file level because the helper below and feed() both use them.
constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

/** A value per index that cycles through NaN, +inf and -inf every few entries, else the given value. */
float hostile (size_t i, float otherwise) { return i % 3 != 0 ? otherwise : (i % 9 == 0 ? nan : (i % 9 == 3 ? inf : -inf)); }

// The processor is declared first because the displays hold its address: it is built before them
// and destroyed after them.
struct Displays
{
    KaldraMasterProcessor processor;
    GainReductionHistory history;
    ClipDisplay clip;
    CompDisplay comp;
    MatchDisplay match { &processor };
    ResonanceDisplay resonance { &processor };
    TapeDisplay tape { &processor };
    TonalBalanceDisplay balance { &processor };
    ReferenceStrip strip { &processor };

    Displays()
    {
        clip.processor = comp.processor = &processor;
        processor.referenceTrack.hasReferenceTrack.store (true);
        processor.referenceTrack.referenceName = "Track";
        balance.hasData = true;
        // Target 10 is the captured reference, whose curve feed() fills.
        balance.targetIndex = 10;
    }

    /** What the pages, the assistant and a state load write; bad puts values that are not finite in. */
    void feed (bool bad)
    {
        // Good and bad feeds write the same entries, so each feed replaces all that the previous
        // one wrote.
        const auto value = [bad] (size_t i, float v) { return bad ? hostile (i, v) : v; };
        for (size_t i = 0; i < 300; ++i)
        {
            history.outputDb[i] = value (i, -3.0f);
            // The shift by one keeps the bad entries apart: output is bad at 0, 3, 6 and reduction
            // at 2, 5, 8. A bad value in one array thus meets a finite one in the other.
            history.gainReductionDb[i] = value (i + 1, 6.0f);
            comp.history[i] = value (i, 4.0f);
        }
        history.ceilingDb = bad ? nan : -0.3f;
        for (size_t i = 0; i < clip.history.size(); ++i)
            clip.history[i] = value (i, 2.0f);
        for (size_t i = 0; i < resonance.cuts.size(); ++i)
            resonance.cuts[i] = value (i, 6.0f);
        // With steps of 7, the index is a multiple of 3 at each third write: 0 gets NaN, 21 gets
        // +inf, 42 gets -inf and 63 gets NaN.
        for (size_t i = 0; i < resonance.analyser.levels.size(); i += 7)
            resonance.analyser.levels[i] = value (i, -40.0f);
        tape.heldLevel = bad ? nan : 0.5f;
        for (int k = 0; k < 10; ++k)
            balance.octavePower[k] = value ((size_t) k, 1.0e-2f);
        {
            const juce::ScopedLock lock (processor.extraStateLock);
            for (size_t i = 0; i < 30; ++i)
            {
                processor.assistant.matchReference[i] = value (i, -20.0f);
                processor.assistant.matchSource[i] = value (i + 1, -24.0f);
                // The index wraps, so each of the ten entries is written three times and the last
                // write stays. Entry k ends up with the value for 20 + k, which is bad at 1, 4 and
                // 7, away from the bad octave powers at 0, 3, 6 and 9.
                processor.assistant.capturedReferenceCurve[i % 10] = value (i, -3.0f);
            }
            processor.assistant.hasMatchReference = processor.assistant.hasMatchSource = processor.assistant.hasCapturedReference = true;
        }
        float gains[15];
        for (size_t k = 0; k < 15; ++k)
            gains[k] = value (k, 4.0f);
        // Published after the state lock has been released.
        processor.chain.matchEq.publishGains (gains);
        processor.referenceTrack.referenceOverview.assign (400, 0.5f);
        for (size_t i = 0; i < 400; ++i)
            processor.referenceTrack.referenceOverview[i] = value (i, 0.5f);
        processor.referenceTrack.referencePlayPosition.store (bad ? nan : 0.5f);
    }
};
} // namespace

TEST (DisplayTinySizes, NoCoordinateThatIsNotFiniteReachesTheRenderer)
{
    // One set of displays serves both passes, so whatever a display keeps between paints carries
    // over from one size and one feed to the next.
    Displays all;
    const struct
    {
        const char* name;
        juce::Component* display;
        int w, h;
    } displays[] = {
        { "history", &all.history, 860, 448 },
        { "clip", &all.clip, 860, 448 },
        { "comp", &all.comp, 860, 448 },
        { "match", &all.match, 860, 448 },
        { "resonance", &all.resonance, 860, 448 },
        { "tape", &all.tape, 860, 448 },
        { "balance", &all.balance, 860, 656 },
        { "strip", &all.strip, 162, 28 },
    };
    for (const bool bad : { false, true })
    {
        all.feed (bad);
        for (const auto& d : displays)
        {
            // Each display meets 18 sizes: its own, 40 by 40, and the 16 combinations of 0 to 3
            // px.
            std::vector<std::pair<int, int>> sizes { { d.w, d.h }, { 40, 40 } };
            for (int w = 0; w <= 3; ++w)
                for (int h = 0; h <= 3; ++h)
                    sizes.emplace_back (w, h);
            for (const auto& [w, h] : sizes)
            {
                d.display->setSize (w, h);
                // Large enough for the largest display, the 860 by 656 balance.
                juce::Image image (juce::Image::ARGB, 860, 656, true);
                FiniteGeometryContext context (image);
                {
                    juce::Graphics g (context);
                    d.display->paintEntireComponent (g, false);
                }
                EXPECT_EQ (context.nonFinite, 0) << d.name << " at " << w << "x" << h << (bad ? ", data not finite" : "");
                // The height limit is 28 so that the strip at its own 162 by 28 is included. The
                // tiny sizes are left out, since drawing nothing is acceptable there.
                if (w >= 40 && h >= 28)
                {
                    EXPECT_GT (context.calls, 0) << d.name << " painted at all";
                }
            }
        }
    }
}
