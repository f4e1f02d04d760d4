// The host may prepare the processor on its own thread while the editor paints. Meant for a
// ThreadSanitizer build: a display that read the plain prepared rate would be reported there.
#include "EditorTestSupport.h"
#include "editor/displays/EqDisplay.h"
#include "engine/KaldraMasterProcessor.h"

#include <atomic>
#include <thread>

using namespace kaldra;

TEST (DisplayRace, HostPreparesAtAlternatingRatesWhileTheEqDisplayPaints)
{
    KaldraMasterProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    EqDisplay display (processor);
    display.setSize (430, 224);
    juce::Image image (juce::Image::ARGB, 430, 224, true);

    std::atomic<bool> stop { false };
    std::atomic<int> prepares { 0 };
    std::thread host ([&] {
        for (int i = 0; i < 40 && ! stop.load(); ++i)
        {
            processor.prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 256 + 256 * (i % 2));
            prepares.fetch_add (1);
        }
    });

    int paints = 0;
    while (prepares.load() < 40 && paints < 5000)
    {
        const double rate = processor.displaySampleRate();
        ASSERT_TRUE (rate == 44100.0 || rate == 48000.0) << rate;
        display.inputAnalyser.update (processor.inputRing, rate);
        display.outputAnalyser.update (processor.outputRing, rate);
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
        ++paints;
    }
    stop.store (true);
    host.join();
    EXPECT_GT (paints, 0);
    EXPECT_TRUE (display.inputAnalyser.sampleRate == 44100.0 || display.inputAnalyser.sampleRate == 48000.0);
}
