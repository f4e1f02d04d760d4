#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <array>
#include <atomic>
#include <vector>

#include "assistant/Assistant.h"
#include "assistant/GenreTargets.h"
#include "assistant/ReferenceTrack.h"
#include "engine/AnalysisRing.h"
#include "engine/ListeningStage.h"
#include "engine/LoudnessMeter.h"
#include "engine/ModuleChain.h"
#include "engine/ModuleTypes.h"
#include "engine/ParameterGeneration.h"
#include "engine/ParameterValues.h"
#include "engine/Parameters.h"
#include "shared/HaldenHistory.h"
#include "shared/HaldenLink.h"

namespace kaldra
{
/** The product's single audio processor: one per plug-in instance. */
class KaldraMasterProcessor : public juce::AudioProcessor,
                              public juce::AsyncUpdater,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    KaldraMasterProcessor();
    ~KaldraMasterProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvane Mastering"; }
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.1; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // Programs are the factory presets (Programs.cpp).
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }
    /** Resets everything but the two gains to its default, then applies the preset; other indices are ignored.
        This is the host's call: the change is not reported back to the host, which asked for it. */
    void setCurrentProgram (int index) override;
    /** A program chosen inside the product (the preset box): applied as setCurrentProgram does, then
        reported to the host from the message thread once this call has returned. */
    void chooseProgram (int index);
    const juce::String getProgramName (int index) override;
    /** Factory preset names cannot be changed. */
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** setStateInformation with its outcome: false when the blob was refused, and then nothing changed. */
    bool restoreState (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // Module order: chain position i in bits 4i..4i+3 of one 64-bit word.
    using ModuleList = std::array<int, 10>;
    static ModuleList defaultModuleOrder();
    static juce::uint64 packModuleOrder (const ModuleList& types);
    static bool isValidModuleOrder (const ModuleList& types);
    ModuleList getModuleOrder() const;
    void setModuleOrder (const ModuleList& types);
    void moveModule (int type, int direction);

    //==============================================================================
    // Assistant (message thread): forwarders to assistant. Target index 10 and any negative
    // index mean the captured reference.
    GenreTarget getAssistantTarget() const { return assistant.getAssistantTarget(); }
    juce::String getTargetLabel (int index) const { return assistant.getTargetLabel (index); }
    juce::String getTargetDescription (int index) const { return assistant.getTargetDescription (index); }
    std::array<float, 10> getTargetCurve (int index) const { return assistant.getTargetCurve (index); }
    void startReferenceCapture() { assistant.startReferenceCapture(); }
    void startLearning() { assistant.startLearning(); }
    void startListening (int targetIndex) { assistant.startListening (targetIndex); }
    void cancelAssistant() { assistant.cancelAssistant(); }
    void applyAssistantTarget() { assistant.applyAssistantTarget(); }
    void runLoudnessPass() { assistant.runLoudnessPass(); }
    void updateMatchEq() { assistant.updateMatchEq(); }
    void clearMatchReference() { assistant.clearMatchReference(); }
    /** Sets a parameter by plain value inside a change gesture; unknown IDs and non-finite values are ignored. */
    void setParameterPlainValue (const juce::String& parameterId, float plainValue) { setPlainParameterValue (parameters, parameterId, plainValue); }

    //==============================================================================
    // Reference track file (message thread): forwarders to referenceTrack.
    /** Starts loading a finished track as the reference. Decoding and analysis run on a
        background thread and a load already running is cancelled; the result is committed
        on the message thread. Returns an empty string: the load has started. The outcome,
        empty on success or the refusal message, comes once from takeReferenceLoadResult. */
    juce::String loadReferenceFile (const juce::String& path);
    /** True from loadReferenceFile (or a state's reload) until its result is committed. */
    bool isReferenceLoading() const noexcept { return referenceTrack.isLoading(); }
    /** Once per finished load started by loadReferenceFile: true, with message set to the
        empty string on success or to the refusal message. False while nothing new finished. */
    bool takeReferenceLoadResult (juce::String& message) { return referenceTrack.takeLoadResult (message); }
    /** Drops the file and cancels a load still running. */
    void clearReferenceTrack();

    /** Counts processed blocks so the assistant can tell live audio from a stopped host. */
    std::atomic<juce::uint32> processedBlockCount { 0 };

    // The module chain: forwarders to chain.
    /** Latency in samples of the prepared modules; depends on the sample rate only. */
    int computeTotalLatency() const { return chain.getLatencySamples(); }
    /** Reads every module parameter into the module settings and the gain stages' settings, and
        aims the gain ramps at them; audio thread. processBlock calls it only in blocks where a
        parameter moved. */
    void updateModulesFromParameters() noexcept;
    /** Runs one module over n samples in place; types outside 0-11 do nothing. */
    void processModule (int type, float* left, float* right, int n) noexcept { chain.process (type, left, right, n); }
    /** Clears one module's filter, envelope and delay state (audio thread; no allocation). */
    void resetModule (int type) noexcept { chain.reset (type); }

    /** Streaming preview and listen source: changes only what is heard. dryDelaySamples is
        how far behind the newest dry-ring sample the original must be read. */
    void applyListeningStage (float* left, float* right, int n, int dryDelaySamples, bool offline) noexcept
    {
        listening.process (left, right, n, dryDelaySamples, chainParams.inputGainDb->load(), offline);
    }

    /** Current plain value of a layout parameter; lock-free, any thread. */
    float getParameterValue (const juce::String& parameterId) const { return plainParameterValue (parameters, parameterId); }
    bool isParameterOn (const juce::String& parameterId) const { return getParameterValue (parameterId) > 0.5f; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    qm::HaldenHistory history;
    qm::HaldenLink link;

    /** The twelve modules, bound to the layout, and their dispatch. */
    ModuleChain chain { parameters };

    LoudnessMeter inputMeter, outputMeter;
    AnalysisRing inputRing, outputRing;
    std::atomic<float> inputPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> outputPeak[2] { { 0.0f }, { 0.0f } };

    /** The limiter's drive ahead of the clipper: the threshold as gain while the limiter is on. */
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveGain;

    /** The prepared rate; written by prepareToPlay on the host's thread, so other threads read displaySampleRate. */
    double sampleRate = 44100.0;
    /** The prepared rate published for the editor and its displays; any thread. */
    std::atomic<double> publishedSampleRate { 44100.0 };
    /** publishedSampleRate, or 44100 when the host gave a rate that is not finite and positive. */
    double displaySampleRate() const noexcept;
    int maxBlockSize = 512;
    std::atomic<int> currentProgram { 0 };
    std::atomic<juce::uint64> moduleOrder { 0 };

    /** Guards the extra saved-state fields, the captured reference and match curves (in assistant)
        and the reference paths (in referenceTrack): the host may save or load on its own thread
        while the message thread reads or changes them. Both components take it through the
        reference they are given. The single values beside them (program, target, flags,
        loudness) are atomic. */
    juce::CriticalSection extraStateLock;

    /** The loaded reference file: its buffers, their locks and the paths (under extraStateLock). */
    ReferenceTrack referenceTrack { extraStateLock, [this] { triggerAsyncUpdate(); } };
    /** The streaming preview and the listen source, after the meters. */
    ListeningStage listening { inputMeter, outputMeter, referenceTrack };
    /** The assistant's jobs, curves and report; it sees only the links given here. */
    Assistant assistant { { parameters, inputRing, inputMeter, outputMeter, processedBlockCount, publishedSampleRate, chain.matchEq, extraStateLock } };

private:
    void applyDither (float* samples, int channel, int n, float q, bool shaped) noexcept;

    // The gain stages around the modules, resolved once in the constructor.
    struct ChainParameters
    {
        std::atomic<float>* inputGainDb = nullptr;
        std::atomic<float>* outputGainDb = nullptr;
        std::atomic<float>* maxThreshold = nullptr;
        std::atomic<float>* ditherOn = nullptr;
        std::atomic<float>* ditherBits = nullptr;
        std::atomic<float>* ditherShape = nullptr;
    } chainParams;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain, outputGain;
    juce::Random ditherRandom;
    float ditherError[2][2] {};

    /** What the gain stages read from chainParams, as of the last parameter read: a block where
        nothing moved reuses it, so its dB conversions run only on a change. */
    struct StageSettings
    {
        float inputGain = 1.0f, outputGain = 1.0f, driveGain = 1.0f;
        bool ditherOn = false, ditherShaped = false;
        float ditherStep = 1.0f / 32768.0f;
    } stages;
    void readStageSettings() noexcept;

    // Declared after parameters, which it listens to and must outlive it.
    ParameterGeneration parameterGeneration { parameters };
    ParameterGenerationReader parametersRead;

    /** The chain order as of the last block, unpacked only when the shared word changes. */
    ModuleList orderInUse = defaultModuleOrder();
    juce::uint64 orderWordInUse = packModuleOrder (defaultModuleOrder());
    static ModuleList unpackModuleOrder (juce::uint64 word) noexcept;

    /** How far behind the newest dry sample the listening stage reads the original; set in prepare,
        since the latency depends on the rate only. */
    int originalDelaySamples = 0;

    // Set by chooseProgram, taken by the asynchronous update that tells the host.
    std::atomic<bool> programReportPending { false };
    bool prepared = false;
    bool renderingOffline = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KaldraMasterProcessor)
};
} // namespace kaldra
