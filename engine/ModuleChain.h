#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BypassCrossfade.h"
#include "engine/ClipperModule.h"
#include "engine/DynamicsModule.h"
#include "engine/EqModule.h"
#include "engine/ExciterModule.h"
#include "engine/ImagerModule.h"
#include "engine/LowEndModule.h"
#include "engine/MatchEqModule.h"
#include "engine/MaximizerModule.h"
#include "engine/ModuleTypes.h"
#include "engine/ResonanceTamer.h"
#include "engine/TapeModule.h"
#include "engine/TransientsModule.h"
#include "engine/VintageCompressor.h"

namespace kaldra
{
/** The twelve modules, bound to the layout, and the dispatch that runs one of them by type: its
    on-switch and channel choice, mid/side coding, the switch fades of the modules without latency,
    and the reset of a module whose state went non-finite.

    Binding happens once, in the constructor. prepare and getLatencySamples belong to the host's
    preparing thread; updateFromParameters, process and reset to the audio thread, which never
    allocates here. The editor reads the modules' published values from any thread. */
class ModuleChain
{
public:
    explicit ModuleChain (juce::AudioProcessorValueTreeState& parameters);

    /** Prepares every module and sizes the switch fades (allocates; prepare only). */
    void prepare (double sampleRate, int maxBlockSize);
    /** Reads every module parameter, switch and channel choice into the module settings; an
        offline render never hears the tamer's delta. The processor calls it only in blocks where
        a parameter moved. */
    void updateFromParameters (bool offline) noexcept;
    /** The tamer's delta switch, which is no parameter: every block. */
    void followDeltaListen (bool offline) noexcept { resonance.setDeltaListen (resonanceDeltaListen.load() && ! offline); }
    /** Runs one module over n samples in place; types outside 0-11 do nothing. */
    void process (int type, float* left, float* right, int n) noexcept
    {
        if (type < 0 || type >= numModuleTypes)
            return;
        // Resting off, a module leaves the block as it found it: nothing to run and nothing new to check.
        if (restingOff[type] && ! readOn[type])
            return;
        processAwake (type, left, right, n);
    }
    /** Clears one module's filter, envelope and delay state (no allocation). */
    void reset (int type) noexcept;
    /** Latency in samples of the prepared modules; depends on the sample rate only. */
    [[nodiscard]] int getLatencySamples() const;
    /** The module's on-switch as it stands. */
    [[nodiscard]] bool isOn (int type) const noexcept { return onSwitch[type]->load() > 0.5f; }

    //==============================================================================
    EqModule eq;
    DynamicsModule dynamics;
    MaximizerModule maximizer;
    LowEndModule lowEnd;
    ClipperModule clipper;
    TransientsModule transients;
    TapeModule tape;
    VintageCompressor vintageComp;
    ResonanceTamer resonance;
    MatchEqModule matchEq;
    ExciterModule exciter;
    ImagerModule imager;

    /** Set by the editor: the tamer plays what it removes. */
    std::atomic<bool> resonanceDeltaListen { false };

private:
    /** Visits every module once, in one fixed order. */
    template <typename Visit>
    void forEachModule (Visit&& visit)
    {
        visit (eq);
        visit (dynamics);
        visit (exciter);
        visit (imager);
        visit (lowEnd);
        visit (clipper);
        visit (transients);
        visit (tape);
        visit (vintageComp);
        visit (resonance);
        visit (matchEq);
        visit (maximizer);
    }

    /** process for a module that is not resting off. */
    void processAwake (int type, float* left, float* right, int n) noexcept;

    /** The modules that rest untouched while off and fade in and out over 8 ms when switched. */
    static bool fadesOnSwitch (int type) noexcept;
    /** One of those modules over n samples: skipped at rest off, cleared when it comes back on,
        blended with its input while a fade runs. */
    void processSwitched (int type, bool on, bool midSide, float* left, float* right, int n) noexcept;
    void resetSwitchedModule (int type) noexcept;

    // Raw switch and channel values by module type, resolved once.
    std::atomic<float>* onSwitch[numModuleTypes] {};
    std::atomic<float>* channelChoice[numModuleTypes] {};
    // The switches and channel choices as of the last updateFromParameters: what process uses.
    bool readOn[numModuleTypes] {};
    bool readMidSide[numModuleTypes] {};
    // Equal-gain fades of the modules that carry no latency, by module type.
    BypassCrossfade switchFades[numModuleTypes];
    // Set while a module rests switched off, so switching it on starts it from cleared state.
    bool restingOff[numModuleTypes] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleChain)
};
} // namespace kaldra
