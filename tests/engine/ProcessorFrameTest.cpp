/*
 * Checks what the processor tells its host and editor about itself: the fixed properties, the bus
 * layouts it accepts, and the sample rate offered for display before, after and despite what a
 * host prepares.
 */
#include "engine/KaldraMasterProcessor.h"
#include <gtest/gtest.h>
#include <limits>

using kaldra::KaldraMasterProcessor;

TEST (ProcessorFrame, FixedAnswersToTheHost)
{
    KaldraMasterProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Orvane Mastering"));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.1);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
}

TEST (ProcessorFrame, OnlyStereoInAndOutIsAccepted)
{
    KaldraMasterProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };
    // One accepted layout, then cases that differ from it on one side, so a check that looks at
    // the input or the output alone fails.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::mono(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // Here the input bus is missing altogether, unlike the disabled bus above, so reading the
    // first input without a check would go wrong.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.isBusesLayoutSupported (noInput));
}

TEST (ProcessorFrame, PublishesThePreparedRateForTheEditor)
{
    KaldraMasterProcessor p;
    // Before any prepare there is already a usable rate to show.
    EXPECT_DOUBLE_EQ (p.displaySampleRate(), 44100.0);
    p.prepareToPlay (96000.0, 512);
    EXPECT_DOUBLE_EQ (p.displaySampleRate(), 96000.0);
    p.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (p.displaySampleRate(), 48000.0);

    // Whatever a host hands over, displays get a usable rate.
    for (const double bad : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        // Written straight into the field, so displaySampleRate itself must filter it. NaN fails
        // any ordered comparison, so a test for zero or less would let it through.
        p.publishedSampleRate.store (bad);
        EXPECT_DOUBLE_EQ (p.displaySampleRate(), 44100.0) << bad;
    }
}
