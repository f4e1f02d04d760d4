#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <vector>

#include "assistant/BandAnalyser.h"
#include "assistant/GenreTargets.h"
#include "assistant/ReferenceTrack.h"

namespace kaldra
{
class AnalysisRing;
class LoudnessMeter;
class MatchEqModule;

/** The mastering assistant: the jobs that listen to the input (capture a reference, learn the
    track, listen and apply a target, then fine-tune the loudness), their progress and status, the
    captured reference and match curves, and the report that explains the last applied target.

    It reaches the processor only through Links: the parameter tree it reads and sets, the input
    ring it analyses, the meters it reads and resets, the block counter that tells live audio from
    a stopped host, the published rate, the match EQ it designs bells for and the state lock.

    Threads and locks:
    - The jobs, the timer, progress, status, the report and the loudness passes: message thread.
    - capturedReferenceCurve, matchReference and matchSource (with their flags), and the writes of
      assistantTarget and capturedReferenceLufs: under the state lock, since the host may save or
      load the state on its own thread. The flags, the target and the loudness are atomic, so a
      lone read needs no lock. */
class Assistant : public juce::Timer
{
public:
    struct Links
    {
        juce::AudioProcessorValueTreeState& parameters;
        const AnalysisRing& inputRing;
        LoudnessMeter& inputMeter;
        LoudnessMeter& outputMeter;
        const std::atomic<juce::uint32>& processedBlockCount;
        /** The prepared rate, published by prepareToPlay. */
        const std::atomic<double>& sampleRate;
        MatchEqModule& matchEq;
        juce::CriticalSection& stateLock;
    };

    explicit Assistant (Links links);
    ~Assistant() override;

    //==============================================================================
    // Targets. Index 10 and any negative index mean the captured reference.
    GenreTarget getAssistantTarget() const;
    juce::String getTargetLabel (int index) const;
    juce::String getTargetDescription (int index) const;
    std::array<float, 10> getTargetCurve (int index) const;

    //==============================================================================
    // Jobs (message thread).
    void startReferenceCapture();
    void startLearning();
    void startListening (int targetIndex);
    void cancelAssistant();
    void feedAnalyser();
    void storeCapturedReference (const std::array<float, BandAnalyser::numBands>& bandLevels, float loudnessLufs);
    /** A committed reference file becomes the captured reference and the match reference; after a
        state's reload the state's own curves win. */
    void adoptReferenceFile (const ReferenceTrack::Committed& committed);
    void applyAssistantTarget();
    void runLoudnessPass();
    void timerCallback() override;

    //==============================================================================
    // Match EQ design (message thread).
    void updateMatchEq();
    void clearMatchReference();
    /** True when curves exist whose bells were designed for another rate than this one. */
    [[nodiscard]] bool matchDesignIsStaleAt (double sampleRate) const noexcept;

    //==============================================================================
    juce::StringArray assistantReport;
    int assistantState = 0;
    std::atomic<int> assistantTarget { 0 };
    float assistantProgress = 0.0f;
    juce::String statusText { "Play the loudest section of your track, then press Listen." };
    float sourceLufs = -100.0f;
    std::atomic<bool> hasCapturedReference { false };
    int loudnessPass = 0, loudnessTicks = 0;
    float previousThreshold = 0.0f, previousLufs = -100.0f;
    std::atomic<float> capturedReferenceLufs { -9.0f };
    float capturedReferenceCurve[10] {};
    BandAnalyser analyser;
    std::vector<float> captureLeft, captureRight;
    float matchReference[30] {}, matchSource[30] {}, matchDifference[30] {};
    std::atomic<bool> hasMatchReference { false }, hasMatchSource { false };

private:
    Links links;
    juce::uint32 lastTickBlockCount = 0;
    // The rate the match bells were designed for: written on the message thread, read in prepareToPlay.
    std::atomic<double> matchDesignRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Assistant)
};
} // namespace kaldra
