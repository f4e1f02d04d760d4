// The clipper, match, resonance, tape, vintage and tonal-balance pages: a refresh on its own, a
// refresh with the repaint of the page's own readout, the same with the display's paint, a page
// switch, and loading a ten-minute reference through the editor up to its status line.
#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

#include "BenchSupport.h"
#include "editor/ClipperPanel.h"
#include "editor/KaldraMasterEditor.h"
#include "editor/ResonancePanel.h"
#include "editor/VintagePanel.h"
#include "engine/KaldraMasterProcessor.h"

namespace
{
using kaldra::KaldraMasterEditor;
using kaldra::KaldraMasterProcessor;
using kaldra::ModulePanel;

constexpr int balancePage = -1;
const int laterPages[] = { kaldra::clip, kaldra::match, kaldra::res, kaldra::tape, kaldra::vc, balancePage };

// A processor whose rings, meters and module values look like a loud track playing at 48 kHz.
struct Playing
{
    KaldraMasterProcessor processor;
    std::unique_ptr<KaldraMasterEditor> editor;
    juce::Random random { 5 };

    explicit Playing (int width = 1300, int height = 800)
    {
        processor.prepareToPlay (48000.0, 512);
        for (const char* id : { "clip_on", "match_on", "res_on", "tape_on", "vc_on" })
            kaldra::bench::setPlain (processor, id, 1.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 200; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 512; ++s)
                    buffer.setSample (ch, s, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
        }
        processor.outputMeter.momentaryLufs.store (-9.0f);
        editor = std::make_unique<KaldraMasterEditor> (processor);
        editor->stopTimer();
        editor->setSize (width, height);
    }

    ModulePanel& show (int type)
    {
        if (type == balancePage)
        {
            editor->balanceButton.onClick();
            return *editor->balancePage;
        }
        editor->selectModule (type);
        return *editor->pages[(size_t) type];
    }

    // What the audio thread would have published since the last tick.
    void publish()
    {
        processor.chain.clipper.overDb.store (3.0f * random.nextFloat());
        processor.chain.tape.driveLevel.store (random.nextFloat());
        processor.chain.vintageComp.gainReductionDb.store (4.0f * random.nextFloat());
        for (auto& bin : processor.chain.resonance.displayBins)
            bin.store (6.0f * random.nextFloat());
    }
};

// The page's own repaint region per tick: its readout, where it has one.
juce::Rectangle<int> readoutOf (ModulePanel& page)
{
    if (auto* c = dynamic_cast<kaldra::ClipperPanel*> (&page))
        return c->readoutArea;
    if (auto* r = dynamic_cast<kaldra::ResonancePanel*> (&page))
        return r->readoutArea;
    if (auto* v = dynamic_cast<kaldra::VintagePanel*> (&page))
        return v->readoutArea;
    return {};
}

void paintClipped (KaldraMasterEditor& editor, juce::Image& image, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    juce::Graphics g (image);
    g.reduceClipRegion (area);
    editor.paintEntireComponent (g, false);
}

// Balance refreshes count ticks; the analysing one is every third.
void makeNextRefreshAnalyse (Playing& s, int type)
{
    if (type == balancePage)
        s.editor->balancePage->display.tickCount = 2;
}

void BM_PageRefresh (benchmark::State& state)
{
    const int type = laterPages[state.range (0)];
    Playing s;
    auto& page = s.show (type);
    kaldra::bench::CallTimes timings;
    for (auto _ : state)
    {
        s.publish();
        makeNextRefreshAnalyse (s, type);
        timings.time ([&] { page.refresh(); });
    }
    timings.report (state);
}

// What the page itself costs per tick: its refresh and the repaint of its readout only.
void BM_PageRefreshAndReadout (benchmark::State& state)
{
    const int type = laterPages[state.range (0)];
    Playing s;
    auto& page = s.show (type);
    juce::Image image (juce::Image::RGB, s.editor->getWidth(), s.editor->getHeight(), false);
    {
        juce::Graphics g (image);
        s.editor->paintEntireComponent (g, false);
    }
    const auto readout = readoutOf (page) + page.getPosition();
    kaldra::bench::CallTimes timings;
    for (auto _ : state)
    {
        s.publish();
        makeNextRefreshAnalyse (s, type);
        timings.time ([&] {
            page.refresh();
            paintClipped (*s.editor, image, readout);
        });
    }
    timings.report (state);
}

// The whole tick's page cost, with the display's own paint.
void BM_PageRefreshAndDirtyPaint (benchmark::State& state)
{
    const int type = laterPages[state.range (0)];
    Playing s;
    auto& page = s.show (type);
    juce::Image image (juce::Image::RGB, s.editor->getWidth(), s.editor->getHeight(), false);
    const auto readout = readoutOf (page) + page.getPosition();
    juce::Rectangle<int> displayArea;
    for (auto* child : page.getChildren())
        if (child != page.worksOnBox.get() && child->getHeight() > displayArea.getHeight())
            displayArea = child->getBounds() + page.getPosition();
    kaldra::bench::CallTimes timings;
    for (auto _ : state)
    {
        s.publish();
        makeNextRefreshAnalyse (s, type);
        timings.time ([&] {
            page.refresh();
            paintClipped (*s.editor, image, displayArea);
            paintClipped (*s.editor, image, readout);
        });
    }
    timings.report (state);
}

// Choosing the page and painting the page area once, at the default and the largest size.
void BM_PageSwitch (benchmark::State& state)
{
    const int type = laterPages[state.range (0)];
    Playing s ((int) state.range (1), (int) state.range (2));
    juce::Image image (juce::Image::RGB, s.editor->getWidth(), s.editor->getHeight(), false);
    kaldra::bench::CallTimes timings;
    int other = kaldra::eq;
    for (auto _ : state)
    {
        s.editor->selectModule (other); // away first, so each timed call really switches
        timings.time ([&] {
            auto& page = s.show (type);
            paintClipped (*s.editor, image, page.getBounds());
        });
        other = other == kaldra::eq ? kaldra::le : kaldra::eq;
    }
    timings.report (state);
}

void switchArgs (benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < 6; ++i)
    {
        b->Args ({ i, 1300, 800 });
        b->Args ({ i, 1900, 1200 });
    }
}

// A ten-minute 48 kHz track, chosen in the dialog, until the status line names it. A load that
// finishes on another thread is waited for by running the message loop, never by blocking it.
void BM_ReferenceTrackLoad (benchmark::State& state)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvane-bench-ten-minutes.wav");
    if (! file.existsAsFile())
    {
        constexpr int rate = 48000, chunk = 48000;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, chunk);
        juce::Random random (3);
        for (int second = 0; second < 600 && writer != nullptr; ++second)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < chunk; ++i)
                    buffer.setSample (ch, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));
            writer->writeFromAudioSampleBuffer (buffer, 0, chunk);
        }
    }

    Playing s;
    // A refusal ends the wait too, and names itself in the label.
    s.editor->showMessageBox = [&s] (juce::MessageBoxIconType, const juce::String&, const juce::String& message) {
        s.editor->statusLabel.setText ("refused: " + message, juce::dontSendNotification);
    };
    kaldra::bench::CallTimes timings;
    for (auto _ : state)
    {
        s.editor->statusLabel.setText ({}, juce::dontSendNotification);
        timings.time ([&] {
            s.editor->referenceFileChosen (file);
            while (s.editor->statusLabel.getText().isEmpty())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        });
    }
    timings.report (state);
    state.SetLabel (s.editor->statusLabel.getText().substring (0, 60).toStdString());
}
} // namespace

BENCHMARK (BM_PageRefresh)->DenseRange (0, 5)->ArgName ("page")->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PageRefreshAndReadout)->DenseRange (0, 5)->ArgName ("page")->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PageRefreshAndDirtyPaint)->DenseRange (0, 5)->ArgName ("page")->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PageSwitch)->Apply (switchArgs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReferenceTrackLoad)->Iterations (3)->Unit (benchmark::kMillisecond);
