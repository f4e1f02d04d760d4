#include "DisplayProbe.h"
#include "editor/displays/ClipDisplay.h"
#include "editor/displays/CompDisplay.h"
#include "editor/displays/GainReductionHistory.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/displays/ResonanceDisplay.h"
#include "editor/displays/TapeDisplay.h"
#include "editor/displays/TonalBalanceDisplay.h"

using namespace kaldra;
using namespace kaldra::testing;

TEST (DisplayTinySizes, EveryDisplayPaintsFiniteShapesFromNothingToThreePixels)
{
    KaldraMasterProcessor processor;
    {
        const juce::ScopedLock lock (processor.extraStateLock);
        processor.hasMatchReference = processor.hasMatchSource = true;
        processor.hasCapturedReference = true;
    }
    const float gains[15] = { 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4 };
    processor.matchEq.publishGains (gains);
    processor.hasReferenceTrack.store (true);
    processor.referenceOverview.assign (400, 0.5f);
    processor.referenceName = "Track";
    processor.referencePlayPosition.store (0.5f);

    GainReductionHistory history;
    history.outputDb.fill (-3.0f);
    history.gainReductionDb.fill (6.0f);
    ClipDisplay clip;
    clip.processor = &processor;
    clip.history.fill (2.0f);
    CompDisplay comp;
    comp.processor = &processor;
    comp.history.fill (4.0f);
    MatchDisplay match { &processor };
    ResonanceDisplay resonance { &processor };
    resonance.cuts.fill (6.0f);
    TapeDisplay tape { &processor };
    tape.heldLevel = 0.5f;
    TonalBalanceDisplay balance { &processor };
    balance.hasData = true;
    balance.targetIndex = 10;
    std::fill (std::begin (balance.octavePower), std::end (balance.octavePower), 1.0e-2);
    ReferenceStrip strip { &processor };

    const struct { const char* name; juce::Component* display; } displays[] = {
        { "history", &history }, { "clip", &clip }, { "comp", &comp }, { "match", &match }, { "resonance", &resonance },
        { "tape", &tape },       { "balance", &balance }, { "strip", &strip },
    };
    for (const auto& d : displays)
        EXPECT_EQ (nonFiniteShapesAtTinySizes (*d.display), 0) << d.name;
}
