// The equaliser, low-end, dynamics, exciter, imager, transients and maximizer pages: a refresh on a
// tick, the refresh with the clipped repaint of what it marked dirty, and a switch to the page with one paint of its area.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor/EqPanel.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/MaximizerPanel.h"
#include "editor/ModuleTable.h"
#include "engine/KaldraMasterProcessor.h"
#include "BenchSupport.h"

namespace
{
using kaldra::KaldraMasterEditor;
using kaldra::KaldraMasterProcessor;
using kaldra::bench::CallTimes;

const int benchPages[] = { kaldra::eq, kaldra::le, kaldra::dyn, kaldra::exc, kaldra::img, kaldra::tr, kaldra::max };

// A processor at 48 kHz whose rings and activity values hold noise.
struct NoisyProcessor
{
    NoisyProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
        for (auto& v : noise)
            v = random.nextFloat() - 0.5f;
        processor.outputRing.push (noise.data(), noise.data() + 8192, 8192);
        processor.outputRing.push (noise.data() + 4096, noise.data(), 8192);
        processor.inputRing.push (noise.data(), noise.data() + 8192, 8192);
    }

    // What the audio thread would have published since the last tick.
    void publish()
    {
        processor.outputRing.push (noise.data() + random.nextInt (8192), noise.data() + random.nextInt (8192), 1600);
        for (auto& v : processor.chain.eq.dynamicGainDb)
            v = random.nextFloat() * 6.0f - 3.0f;
        for (auto& v : processor.chain.dynamics.gainReductionDb)
            v = random.nextFloat() * 8.0f;
        for (auto& v : processor.chain.transients.bandGainDb)
            v = random.nextFloat() * 6.0f - 3.0f;
        processor.chain.lowEnd.gainDb = random.nextFloat() * 3.0f;
    }

    KaldraMasterProcessor processor;
    std::vector<float> noise = std::vector<float> (16384);
    juce::Random random { 9 };
};

// The parts of the page a tick repaints, in editor coordinates; without the displays, whose
// paints are the displays' own figures, what is left is the page's own share.
std::vector<juce::Rectangle<int>> dirtiedBy (KaldraMasterEditor& editor, int type, bool withDisplays)
{
    auto& page = *editor.pages[(size_t) type];
    std::vector<juce::Rectangle<int>> areas;
    if (withDisplays)
    {
        if (auto* first = page.getChildComponent (0))
            areas.push_back (editor.getLocalArea (&page, first->getBounds()));
        if (type == kaldra::img && page.getNumChildComponents() > 1)
            areas.push_back (editor.getLocalArea (&page, page.getChildComponent (1)->getBounds()));
    }
    if (auto* eqPage = dynamic_cast<kaldra::EqPanel*> (&page))
        areas.push_back (editor.getLocalArea (&page, eqPage->dynamicReadoutArea()));
    if (auto* maxPage = dynamic_cast<kaldra::MaximizerPanel*> (&page))
        areas.push_back (editor.getLocalArea (&page, maxPage->readoutArea()));
    return areas;
}

void tick (KaldraMasterEditor& editor, int type)
{
    if (type == kaldra::max)
        editor.maximizerPage->pushHistory (-6.0f, 2.0f);
    else
        editor.pages[(size_t) type]->refresh();
}

void BM_PageRefresh (benchmark::State& state)
{
    const int type = benchPages[state.range (0)];
    NoisyProcessor noisy;
    auto editor = std::make_unique<KaldraMasterEditor> (noisy.processor);
    editor->stopTimer();
    editor->selectModule (type);
    CallTimes timings;
    for (auto _ : state)
    {
        noisy.publish();
        timings.time ([&] { tick (*editor, type); });
    }
    timings.report (state);
    state.SetLabel (kaldra::moduleNames[(size_t) type].toStdString());
}

void BM_PageRefreshAndRepaint (benchmark::State& state)
{
    const int type = benchPages[state.range (0)];
    NoisyProcessor noisy;
    auto editor = std::make_unique<KaldraMasterEditor> (noisy.processor);
    editor->stopTimer();
    editor->selectModule (type);
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), false);
    const auto dirty = dirtiedBy (*editor, type, state.range (1) != 0);
    CallTimes timings;
    for (auto _ : state)
    {
        noisy.publish();
        timings.time ([&] {
            tick (*editor, type);
            for (const auto& area : dirty)
            {
                juce::Graphics g (image);
                g.reduceClipRegion (area);
                editor->paintEntireComponent (g, false);
            }
        });
    }
    timings.report (state);
    state.SetLabel (kaldra::moduleNames[(size_t) type].toStdString());
}

// From another page to this one, with the page area painted once as the window would.
void BM_PageSwitch (benchmark::State& state)
{
    const int type = benchPages[state.range (0)];
    const int w = (int) state.range (1), h = (int) state.range (2);
    NoisyProcessor noisy;
    auto editor = std::make_unique<KaldraMasterEditor> (noisy.processor);
    editor->stopTimer();
    editor->setSize (w, h);
    juce::Image image (juce::Image::RGB, w, h, false);
    const int other = type == kaldra::vc ? kaldra::tape : kaldra::vc;
    CallTimes timings;
    for (auto _ : state)
    {
        editor->selectModule (other);
        timings.time ([&] {
            editor->selectModule (type);
            juce::Graphics g (image);
            g.reduceClipRegion (editor->pages[(size_t) type]->getBounds());
            editor->paintEntireComponent (g, false);
        });
    }
    timings.report (state);
    state.SetLabel (kaldra::moduleNames[(size_t) type].toStdString());
}
} // namespace

BENCHMARK (BM_PageRefresh)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
// Second argument: 1 with the displays' repaints, 0 the page's own share.
BENCHMARK (BM_PageRefreshAndRepaint)->ArgsProduct ({ benchmark::CreateDenseRange (0, 6, 1), { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PageSwitch)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 6, 1), { 1300 }, { 800 } })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 6, 1), { 1900 }, { 1200 } })
    ->Unit (benchmark::kMicrosecond);
