// The audio thread must never allocate: this program replaces the global allocators
// and counts every allocation made while processBlock runs.
#include "support/ProcessorHarness.h"
#include "support/Sanitizers.h"
#include "editor/displays/ClipDisplay.h"
#include "editor/displays/CompDisplay.h"
#include "editor/displays/CrossoverDisplay.h"
#include "editor/displays/EqDisplay.h"
#include "editor/displays/GainReductionHistory.h"
#include "editor/displays/LevelMeter.h"
#include "editor/displays/LoudnessPanel.h"
#include "editor/displays/LowEndDisplay.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/displays/ResonanceDisplay.h"
#include "editor/displays/SpectrumAnalyser.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/displays/TapeDisplay.h"
#include "editor/displays/TonalBalanceDisplay.h"
#include "editor/displays/Vectorscope.h"
#include "editor/theme/Palette.h"
#include "editor/DynamicsPanel.h"
#include "editor/EqPanel.h"
#include "editor/ExciterPanel.h"
#include "editor/ImagerPanel.h"
#include "editor/LowEndPanel.h"
#include "editor/MaximizerPanel.h"
#include "editor/TransientsPanel.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>

// glibc's internal entry points do the real work. The replacements below must call these: using
// malloc by its public name would lead straight back into the replacement and recurse without end.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
// One flag for each thread, so a window opened on the test thread counts that thread's allocations
// alone; a background thread allocating at the same moment sees its own flag still false.
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

// ORVANE_ALLOC_TRAP=1 stops at the first counted allocation, for a backtrace in gdb.
const bool trapOnAllocation = std::getenv ("ORVANE_ALLOC_TRAP") != nullptr;

// Runs before the real allocation in each replacement, so a request that then fails is counted as
// well. It must not allocate itself, or it would come back here through malloc.
inline void note()
{
    if (counting)
    {
        allocations.fetch_add (1);
        if (trapOnAllocation)
            __builtin_trap();
    }
}
} // namespace

#if ! ORVANE_UNDER_SANITIZER
// Sanitizer builds leave out all these replacements. note() is then never called, so the totals
// stay zero and the tests below only exercise the code.
extern "C" void* malloc (size_t n)
{
    note();
    return __libc_malloc (n);
}
extern "C" void* calloc (size_t a, size_t b)
{
    note();
    return __libc_calloc (a, b);
}
// Counts once for a call, even when glibc can resize the block in place and takes no new memory.
extern "C" void* realloc (void* p, size_t n)
{
    note();
    return __libc_realloc (p, n);
}
extern "C" void* memalign (size_t a, size_t n)
{
    note();
    return __libc_memalign (a, n);
}
extern "C" int posix_memalign (void** out, size_t a, size_t n)
{
    note();
    *out = __libc_memalign (a, n);
    return *out != nullptr ? 0 : 12;
}
extern "C" void* aligned_alloc (size_t a, size_t n)
{
    note();
    return __libc_memalign (a, n);
}

// Goes to glibc directly and not through malloc above, which would count each new twice. A size of
// zero is raised to 1 because operator new must return a non-null pointer even for an empty
// request.
void* operator new (size_t n)
{
    note();
    if (void* p = __libc_malloc (n > 0 ? n : 1))
        return p;
    // Plain new may not return null, so a failed request becomes an exception; the nothrow forms
    // below hand the null back instead.
    throw std::bad_alloc();
}
void* operator new[] (size_t n)
{
    note();
    if (void* p = __libc_malloc (n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (n > 0 ? n : 1);
}
void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (n > 0 ? n : 1);
}
void* operator new (size_t n, std::align_val_t a)
{
    note();
    if (void* p = __libc_memalign ((size_t) a, n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a)
{
    note();
    if (void* p = __libc_memalign ((size_t) a, n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The new forms above all take their memory from glibc's heap, so std::free, which is not
// replaced, can release aligned and plain blocks alike without the size or alignment. Releases are
// not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
#endif

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

TEST (AudioThread, ProcessBlockNeverAllocatesWhileEveryParameterMoves)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        KaldraMasterProcessor p;
        for (auto& id : moduleSwitchIds())
            setPlain (p, id, 1.0f);
        setPlain (p, "dither_on", 1.0f);
        p.prepareToPlay (rate, 512);
        p.listening.streamingService.store (2);
        p.listening.levelMatch.store (true);

        auto& params = p.getParameters();
        const auto input = makeProgramme (512, rate);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // The fixed seed gives both rates and every run the same parameter values and block sizes,
        // so a failure can be repeated.
        juce::Random rng (11);
        int during = 0;
        for (int b = 0; b < 400; ++b)
        {
            // Every parameter changes between blocks (off the audio thread's count).
            for (auto* param : params)
                param->setValue (rng.nextFloat());
            // Steps the source every 50 blocks: 0 at block 0, 1 at block 50, 2 at block 100 and 0
            // again at block 150, so switching it between running blocks is covered too.
            if (b % 50 == 0)
                p.listening.listenSource.store ((b / 50) % 3);
            // processBlock works in place, so the programme is copied in afresh; otherwise each
            // block would process the output of the one before.
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, 0, 512);
            // nextInt (512) gives 0 to 511, so the host block has 1 to 512 samples: never empty
            // and never longer than prepareToPlay was told.
            const int host = 1 + rng.nextInt (512);
            // The view borrows the memory of block and holds no samples of its own. It is built
            // before the window opens and destroyed after it closes, so its own upkeep cannot be
            // counted.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, host);
            allocations.store (0);
            counting = true;
            p.processBlock (view, midi);
            counting = false;
            during += allocations.load();
        }
        // The sum over all 400 blocks at this rate. It does not tell which call allocated; running
        // with the trap variable set stops at the first one.
        EXPECT_EQ (during, 0) << "allocations inside processBlock at " << rate;
    }
}

// A module that finds its state non-finite starts afresh inside the audio callback.
TEST (AudioThread, AModuleResettingItselfAllocatesNothing)
{
    KaldraMasterProcessor p;
    for (auto& id : moduleSwitchIds())
        setPlain (p, id, 1.0f);
    p.prepareToPlay (48000.0, 512);
    std::vector<float> l (512), r (512);
    int during = 0;
    for (int type = 0; type < kaldra::numModuleTypes; ++type)
    {
        // Refilled for each module, since processModule works in place and the buffers come back
        // changed.
        std::fill (l.begin(), l.end(), std::numeric_limits<float>::infinity());
        std::fill (r.begin(), r.end(), -std::numeric_limits<float>::infinity());
        p.updateModulesFromParameters();
        allocations.store (0);
        counting = true;
        p.processModule (type, l.data(), r.data(), 512);
        counting = false;
        during += allocations.load();
        // Looks at the first left and the last right sample: the output has to be finite within
        // the very block that carried the infinities, not just from the next one on.
        EXPECT_TRUE (std::isfinite (l[0]) && std::isfinite (r[511])) << "module " << type;
    }
    EXPECT_EQ (during, 0);
}

// Displays refresh on every editor tick: the analyser's update and its path reuse their storage.
TEST (DisplayRefresh, SpectrumUpdateAndPathAllocateNothing)
{
    auto ring = std::make_unique<kaldra::AnalysisRing>();
    std::vector<float> tone (4096);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::sin (0.05f * (float) i);
    kaldra::SpectrumAnalyser analyser;
    juce::Path path;
    const juce::Rectangle<float> plot (8.0f, 6.0f, 844.0f, 436.0f);
    // Warm-up with the ring still empty, where storage may be sized. Only 44100 Hz with the last
    // flag true is tried here, so the other combination in the loop has to fit into what this
    // leaves behind.
    analyser.update (*ring, 44100.0);
    analyser.createPath (path, plot, -90.0f, 0.0f, true);

    int during = 0;
    for (int i = 0; i < 20; ++i)
    {
        ring->push (tone.data(), tone.data(), 512);
        allocations.store (0);
        counting = true;
        // Even rounds use 44100 Hz, odd rounds 48000 Hz, so the rate keeps changing and an update
        // that reallocates on a new rate would show.
        analyser.update (*ring, i % 2 == 0 ? 44100.0 : 48000.0);
        analyser.createPath (path, plot, -90.0f, 0.0f, i % 2 == 0);
        counting = false;
        during += allocations.load();
    }
    EXPECT_EQ (during, 0);
}

// The visible page refreshes on every editor tick: taking the published values, holding them
// and analysing allocate nothing, also while the readouts and button texts change.
TEST (PageRefresh, ClipperToBalancePagesAllocateNothing)
{
    KaldraMasterProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto input = makeProgramme (512, 48000.0);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // 40 blocks of 512 samples are about 0.43 s at 48 kHz, so the processor has run on programme
    // material before the editor is built.
    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, 0, 512);
        p.processBlock (block, midi);
    }
    p.outputMeter.momentaryLufs.store (-12.0f);

    auto editor = std::make_unique<kaldra::KaldraMasterEditor> (p);
    editor->stopTimer();
    // -1 selects the balance page, which is held in its own member and not in the pages array.
    const int pages[] = { kaldra::clip, kaldra::match, kaldra::res, kaldra::tape, kaldra::vc, -1 };
    for (int type : pages)
    {
        auto& page = type < 0 ? (kaldra::ModulePanel&) *editor->balancePage : *editor->pages[(size_t) type];
        page.refresh(); // the first refresh may size what it keeps
        int during = 0;
        for (int tick = 0; tick < 30; ++tick)
        {
            // Runs from 0 to 6 and round again, so the published values differ from one tick to
            // the next and the readouts have something new to show.
            const float v = (float) (tick % 7);
            p.chain.clipper.overDb.store (v);
            p.chain.tape.driveLevel.store (v * 0.1f);
            p.chain.vintageComp.gainReductionDb.store (v);
            p.chain.resonance.displayBins[tick % 96].store (v * 2.0f);
            p.assistant.assistantState = tick % 6;
            p.assistant.hasMatchReference = tick % 2 == 0;
            allocations.store (0);
            counting = true;
            page.refresh();
            counting = false;
            during += allocations.load();
        }
        // Puts the state back before the next page's uncounted first refresh; the last tick, 29,
        // left it at 5.
        p.assistant.assistantState = 0;
        EXPECT_EQ (during, 0) << "page " << type;
    }
    editor.reset();
}

// Not a limit: the framework's rasteriser, gradients and text layout allocate on every paint.
// This counts how often, for the closing notes, with the displays' own buffers warm.
TEST (DisplayRefresh, CountsFrameworkAllocationsPerPaint)
{
    KaldraMasterProcessor processor;
    kaldra::EqDisplay eq (processor);
    kaldra::CrossoverDisplay crossover (processor, "dyn_xover1", "dyn_xover2", kaldra::theme::moduleColours[2]);
    kaldra::LevelMeter meter ("OUT");
    kaldra::LoudnessPanel panel;
    kaldra::Vectorscope scope (processor);
    kaldra::LowEndDisplay lowEnd (processor);
    meter.setLevels (0.9f, 0.5f);
    panel.truePeak = 0.95f;
    panel.integratedLufs = -8.0f;
    lowEnd.hasAnalysis = true;
    lowEnd.kickHz = 52.0f;

    {
        const juce::ScopedLock lock (processor.extraStateLock);
        processor.assistant.hasMatchReference = processor.assistant.hasMatchSource = true;
    }
    processor.referenceTrack.hasReferenceTrack.store (true);
    processor.referenceTrack.referenceOverview.assign (400, 0.5f);
    processor.referenceTrack.referenceName = "Track";
    kaldra::GainReductionHistory history;
    kaldra::ClipDisplay clip;
    clip.processor = &processor;
    clip.history.fill (2.0f);
    kaldra::CompDisplay comp;
    comp.processor = &processor;
    kaldra::MatchDisplay match { &processor };
    kaldra::ResonanceDisplay resonance { &processor };
    kaldra::TapeDisplay tape { &processor };
    tape.heldLevel = 0.5f;
    kaldra::TonalBalanceDisplay balance { &processor };
    balance.hasData = true;
    std::fill (std::begin (balance.octavePower), std::end (balance.octavePower), 1.0e-3);
    kaldra::ReferenceStrip strip { &processor };

    // The size beside each display is used for both the component and its image, so the whole
    // display is painted. The pointers refer to the locals above, which outlive the table.
    const struct
    {
        juce::Component* display;
        const char* name;
        int w, h;
    } displays[] = {
        { &eq, "eq", 860, 448 },
        { &crossover, "crossover", 860, 448 },
        { &meter, "meter", 75, 322 },
        { &panel, "loudness", 174, 192 },
        { &scope, "scope", 426, 448 },
        { &lowEnd, "lowend", 860, 448 },
        { &history, "history", 860, 448 },
        { &clip, "clip", 860, 448 },
        { &comp, "comp", 860, 448 },
        { &match, "match", 860, 448 },
        { &resonance, "resonance", 860, 448 },
        { &tape, "tape", 860, 448 },
        { &balance, "balance", 860, 656 },
        { &strip, "strip", 162, 28 },
    };
    for (const auto& d : displays)
    {
        d.display->setSize (d.w, d.h);
        juce::Image image (juce::Image::ARGB, d.w, d.h, true);
        // Passes 0 and 1 warm the displays' buffers uncounted. The total is zeroed in each pass,
        // so after the loop it holds the third paint alone.
        for (int pass = 0; pass < 3; ++pass)
        {
            juce::Graphics g (image);
            allocations.store (0);
            counting = pass == 2;
            d.display->paintEntireComponent (g, false);
            counting = false;
        }
        // The figure is printed and recorded as a test property, with no limit checked. The flag
        // is down, so printing does not alter the total before it is recorded.
        std::cout << "allocations per paint, " << d.name << ": " << allocations.load() << std::endl;
        RecordProperty (d.name, allocations.load());
    }
}

// The seven module pages refresh on every editor tick while shown; the maximizer's history is
// pushed on every tick. None of it may allocate.
TEST (DisplayRefresh, ModulePageRefreshesAllocateNothing)
{
    KaldraMasterProcessor processor;
    std::vector<std::unique_ptr<kaldra::ModulePanel>> pages;
    pages.push_back (std::make_unique<kaldra::EqPanel> (processor));
    pages.push_back (std::make_unique<kaldra::LowEndPanel> (processor));
    pages.push_back (std::make_unique<kaldra::DynamicsPanel> (processor));
    pages.push_back (std::make_unique<kaldra::ExciterPanel> (processor));
    pages.push_back (std::make_unique<kaldra::ImagerPanel> (processor));
    pages.push_back (std::make_unique<kaldra::TransientsPanel> (processor));
    // Kept out of the pages list, because the loop measures its pushHistory and not a refresh.
    auto maximizer = std::make_unique<kaldra::MaximizerPanel> (processor);
    for (auto& page : pages)
        page->setSize (860, 648);
    maximizer->setSize (860, 648);

    std::vector<float> noise (4096);
    juce::Random random (5);
    for (auto& v : noise)
        v = random.nextFloat() - 0.5f;
    // Gives the first, uncounted refresh a signal to analyse, so storage that depends on having
    // audio can be sized there.
    processor.outputRing.push (noise.data(), noise.data(), 4096);
    for (auto& page : pages)
        page->refresh();

    int during = 0;
    for (int tick = 0; tick < 5; ++tick)
    {
        processor.outputRing.push (noise.data(), noise.data(), 1024);
        processor.chain.eq.dynamicGainDb[2] = -2.0f;
        processor.chain.dynamics.gainReductionDb[0] = 3.0f;
        processor.chain.transients.bandGainDb[1] = 1.0f;
        processor.chain.lowEnd.gainDb = 1.5f;
        allocations.store (0);
        counting = true;
        for (auto& page : pages)
            page->refresh();
        maximizer->pushHistory (-6.0f, 2.0f);
        counting = false;
        during += allocations.load();
    }
    EXPECT_EQ (during, 0);
}

// The curve displays trace into paths they keep: after the first paint nothing is allocated for them.
TEST (DisplayRefresh, CurveTracesReuseTheirPaths)
{
    const juce::Rectangle<float> plot (8.0f, 6.0f, 844.0f, 436.0f);
    const float gains[15] = { 3, -2, 4, -1, 2, 5, -3, 1, 0, 2, -4, 3, 1, -2, 2 };
    float bands[30];
    for (int i = 0; i < 30; ++i)
        bands[i] = std::sin (0.3f * (float) i);
    juce::Path correction, tone, curve;
    // Captures the paths by reference, so they keep their storage between calls. The round number
    // varies the inputs: round 4 traces the correction with 0.54 and the tone with 4 % 3 = 1.
    const auto traceAll = [&] (int i) {
        kaldra::MatchDisplay::traceCorrection (correction, gains, 0.5f + 0.01f * (float) i, 48000.0, plot);
        kaldra::TapeDisplay::traceTone (tone, i % 3, 40.0f, 96000.0, plot);
        kaldra::traceBandCurve (curve, bands, 0.5f, plot, -18.0f, 18.0f);
    };
    // Round 0 sizes the paths with tone variant 0 only. Variants 1 and 2 first come up inside the
    // counted rounds, so they must fit the storage already there.
    traceAll (0);

    int during = 0;
    for (int i = 1; i < 20; ++i)
    {
        allocations.store (0);
        counting = true;
        traceAll (i);
        counting = false;
        during += allocations.load();
    }
    EXPECT_EQ (during, 0);
}
