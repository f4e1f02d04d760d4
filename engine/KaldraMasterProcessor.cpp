#include "engine/KaldraMasterProcessor.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/Levels.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kaldra
{
namespace
{
    // Beyond +80 dBFS a sample is a host's fault, not audio: a finite 1e38 would overflow the
    // first boosting filter just as an infinity would.
    constexpr float largestUsableSample = 1.0e4f;

    // One bad host sample must not poison every filter until the next prepare. A single
    // integer compare on the magnitude's bits catches NaN, infinities and absurd values.
    inline void replaceUnusable (float* left, float* right, int n) noexcept
    {
        juce::uint32 limit;
        std::memcpy (&limit, &largestUsableSample, sizeof (limit));
        for (int i = 0; i < n; ++i)
        {
            juce::uint32 a, b;
            std::memcpy (&a, left + i, sizeof (a));
            std::memcpy (&b, right + i, sizeof (b));
            if ((a & 0x7fffffffu) > limit)
                left[i] = 0.0f;
            if ((b & 0x7fffffffu) > limit)
                right[i] = 0.0f;
        }
    }

    /** Denormals flushed for the call, as juce::ScopedNoDenormals does, but the control register is
        written only when its flags are not already set: hosts mostly set them, and the write costs
        more than a short block's processing. */
    class DenormalsFlushed
    {
    public:
#if defined(__SSE2__)
        DenormalsFlushed() noexcept : saved (_mm_getcsr())
        {
            if ((saved & flushFlags) != flushFlags)
            {
                _mm_setcsr (saved | flushFlags);
                changed = true;
            }
        }
        ~DenormalsFlushed()
        {
            if (changed)
                _mm_setcsr (saved);
        }

    private:
        static constexpr unsigned int flushFlags = 0x8040; // flush to zero, denormals are zero
        unsigned int saved;
        bool changed = false;
#else
    private:
        juce::ScopedNoDenormals guard;
#endif
    };
} // namespace

KaldraMasterProcessor::KaldraMasterProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KaldraMasterState", createParameterLayout()),
      history (*this),
      link ("Orvane Mastering", nullptr, nullptr, nullptr)
{
    chainParams.inputGainDb = bindRawParameter (parameters, ParamID::inputGain);
    chainParams.outputGainDb = bindRawParameter (parameters, ParamID::outputGain);
    chainParams.maxThreshold = bindRawParameter (parameters, ParamID::maxThreshold);
    chainParams.ditherOn = bindRawParameter (parameters, ParamID::ditherOn);
    chainParams.ditherBits = bindRawParameter (parameters, ParamID::ditherBits);
    chainParams.ditherShape = bindRawParameter (parameters, ParamID::ditherShape);
    moduleOrder.store (packModuleOrder (defaultModuleOrder()));
    parameters.addParameterListener (ParamID::matchSmooth, this);
}

KaldraMasterProcessor::~KaldraMasterProcessor()
{
    parameters.removeParameterListener (ParamID::matchSmooth, this);
    // The loader's worker calls back into this object: stop it before anything goes.
    referenceTrack.stopLoader();
    cancelPendingUpdate();
    assistant.stopTimer();
}

//==============================================================================
KaldraMasterProcessor::ModuleList KaldraMasterProcessor::defaultModuleOrder()
{
    // clip and max are absent because processBlock runs them at fixed places after these ten.
    return { ModuleType::eq, ModuleType::match, ModuleType::res, ModuleType::le, ModuleType::tr,
             ModuleType::dyn, ModuleType::vc, ModuleType::tape, ModuleType::exc, ModuleType::img };
}

juce::uint64 KaldraMasterProcessor::packModuleOrder (const ModuleList& types)
{
    juce::uint64 word = 0;
    // Types 3 and 1 in the first two places pack to 0x13.
    for (int i = 0; i < 10; ++i)
        word |= (juce::uint64) (types[(size_t) i] & 0xF) << (4 * i);
    return word;
}

bool KaldraMasterProcessor::isValidModuleOrder (const ModuleList& types)
{
    bool seen[numModuleTypes] {};
    for (int type : types)
    {
        // The range test comes before the lookup, so an out-of-range type never indexes seen. Ten
        // movable types in ten places without repeats means each one appears exactly once.
        const bool movable = (type >= 0 && type <= 4) || (type >= 7 && type <= 11);
        if (! movable || seen[type])
            return false;
        seen[type] = true;
    }
    return true;
}

KaldraMasterProcessor::ModuleList KaldraMasterProcessor::unpackModuleOrder (juce::uint64 word) noexcept
{
    ModuleList types {};
    for (int i = 0; i < 10; ++i)
        types[(size_t) i] = (int) ((word >> (4 * i)) & 0xF);
    return types;
}

KaldraMasterProcessor::ModuleList KaldraMasterProcessor::getModuleOrder() const { return unpackModuleOrder (moduleOrder.load()); }

void KaldraMasterProcessor::setModuleOrder (const ModuleList& types)
{
    if (isValidModuleOrder (types))
        moduleOrder.exchange (packModuleOrder (types));
}

void KaldraMasterProcessor::moveModule (int type, int direction)
{
    auto types = getModuleOrder();
    for (int i = 0; i < 10; ++i)
    {
        if (types[(size_t) i] != type)
            continue;
        // Zero counts as later in the chain. A move past either end leaves the order as it was.
        const int j = direction < 0 ? i - 1 : i + 1;
        if (j < 0 || j > 9)
            return;
        std::swap (types[(size_t) i], types[(size_t) j]);
        setModuleOrder (types);
        return;
    }
}

//==============================================================================
double KaldraMasterProcessor::displaySampleRate() const noexcept
{
    const double rate = publishedSampleRate.load();
    return std::isfinite (rate) && rate > 0.0 ? rate : 44100.0;
}

void KaldraMasterProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    publishedSampleRate.store (newSampleRate);
    maxBlockSize = juce::jmax (maximumExpectedSamplesPerBlock, 32);

    chain.prepare (sampleRate, maxBlockSize);

    std::memset (ditherError, 0, sizeof (ditherError));
    inputMeter.prepare (sampleRate);
    outputMeter.prepare (sampleRate);

    renderingOffline = isNonRealtime();
    updateModulesFromParameters();

    const auto startRamp = [this] (auto& ramp, double seconds, float start) {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (start);
    };
    startRamp (inputGain, 0.05, stages.inputGain);
    startRamp (outputGain, 0.05, stages.outputGain);
    startRamp (driveGain, 0.05, stages.driveGain);
    listening.prepare (sampleRate);

    const int latency = computeTotalLatency();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    originalDelaySamples = juce::jmin (listening.maxDryDelay(), latency);

    referenceTrack.resample (sampleRate);

    // The match design depends on the rate: bells a lower rate could not place come back.
    if (assistant.matchDesignIsStaleAt (sampleRate))
        triggerAsyncUpdate();

    prepared = true;
}

void KaldraMasterProcessor::handleAsyncUpdate()
{
    assistant.updateMatchEq();
    // The latency is settled in prepareToPlay only: it never depends on a setting, and reading the
    // modules' latencies here would race a host preparing on its own thread.
    // The plain rate belongs to the host's preparing thread; this thread reads the published one.
    referenceTrack.reloadPending (publishedSampleRate.load());
    if (const auto committed = referenceTrack.commitFinishedLoad (publishedSampleRate.load()))
        assistant.adoptReferenceFile (*committed);
    if (programReportPending.exchange (false))
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

//==============================================================================
void KaldraMasterProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    const DenormalsFlushed noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2 || numSamples == 0)
        return;

    // A host that skips prepareToPlay gets silence instead of writes past unsized rings.
    if (! prepared)
    {
        buffer.clear();
        return;
    }

    // Read before the settings update: the tamer's delta switch depends on it in this very block.
    renderingOffline = isNonRealtime();
    chain.followDeltaListen (renderingOffline);
    // Most blocks change no parameter: one load tells, and the full read is skipped.
    if (parametersRead.moved (parameterGeneration))
        updateModulesFromParameters();

    const bool ditherOn = stages.ditherOn;
    const float q = stages.ditherStep;
    const bool shaped = stages.ditherShaped;

    // The editor moves modules rarely: the word is unpacked only when it changed.
    if (const auto word = moduleOrder.load(); word != orderWordInUse)
    {
        orderInUse = unpackModuleOrder (word);
        orderWordInUse = word;
    }
    const auto& order = orderInUse;

    float inPeak[2] {}, outPeak[2] {};
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
    {
        const int n = juce::jmin (numSamples - offset, maxBlockSize);
        float* l = left + offset;
        float* r = right + offset;

        replaceUnusable (l, r, n);

        listening.pushDry (l, r, n);

        for (int i = 0; i < n; ++i)
        {
            const float g = inputGain.getNextValue();
            l[i] *= g;
            r[i] *= g;
            inPeak[0] = juce::jmax (inPeak[0], std::abs (l[i]));
            inPeak[1] = juce::jmax (inPeak[1], std::abs (r[i]));
        }
        inputMeter.process (l, r, n);
        inputRing.push (l, r, n);

        for (int type : order)
            processModule (type, l, r, n);

        if (driveGain.isSmoothing() || driveGain.getTargetValue() != 1.0f)
        {
            for (int i = 0; i < n; ++i)
            {
                const float g = driveGain.getNextValue();
                l[i] *= g;
                r[i] *= g;
            }
        }

        processModule (ModuleType::clip, l, r, n);
        processModule (ModuleType::max, l, r, n);

        if (ditherOn)
        {
            for (int i = 0; i < n; ++i)
            {
                const float g = outputGain.getNextValue();
                l[i] *= g;
                r[i] *= g;
            }
            applyDither (l, 0, n, q, shaped);
            applyDither (r, 1, n, q, shaped);
            for (int i = 0; i < n; ++i)
            {
                outPeak[0] = juce::jmax (outPeak[0], std::abs (l[i]));
                outPeak[1] = juce::jmax (outPeak[1], std::abs (r[i]));
            }
        }
        else
        {
            // Without dither the peak is read in the same pass as the gain.
            for (int i = 0; i < n; ++i)
            {
                const float g = outputGain.getNextValue();
                l[i] *= g;
                r[i] *= g;
                outPeak[0] = juce::jmax (outPeak[0], std::abs (l[i]));
                outPeak[1] = juce::jmax (outPeak[1], std::abs (r[i]));
            }
        }
        outputMeter.process (l, r, n);
        outputRing.push (l, r, n);

        applyListeningStage (l, r, n, originalDelaySamples, renderingOffline);
    }

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    for (int c = 0; c < 2; ++c)
    {
        publishPeak (inputPeak[c], inPeak[c]);
        publishPeak (outputPeak[c], outPeak[c]);
    }
    // This thread is the only writer: a plain increment, no locked add.
    processedBlockCount.store (processedBlockCount.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

void KaldraMasterProcessor::updateModulesFromParameters() noexcept
{
    // Marked first: a change landing during the reads below moves the generation again.
    parametersRead.markRead (parameterGeneration);
    readStageSettings();
    chain.updateFromParameters (renderingOffline);

    // Between reads the settings stand still, so the ramps keep their targets.
    inputGain.setTargetValue (stages.inputGain);
    driveGain.setTargetValue (stages.driveGain);
    outputGain.setTargetValue (stages.outputGain);
}

void KaldraMasterProcessor::readStageSettings() noexcept
{
    stages.inputGain = decibelsToGain (chainParams.inputGainDb->load());
    stages.outputGain = decibelsToGain (chainParams.outputGainDb->load());
    stages.driveGain = chain.isOn (ModuleType::max) ? decibelsToGain (-chainParams.maxThreshold->load()) : 1.0f;

    static constexpr int ditherBitsByChoice[] = { 16, 24, 20 };
    const int bits = ditherBitsByChoice[juce::jlimit (0, 2, (int) chainParams.ditherBits->load())];
    stages.ditherOn = chainParams.ditherOn->load() > 0.5f;
    stages.ditherStep = 1.0f / (float) (1 << (bits - 1));
    stages.ditherShaped = (int) chainParams.ditherShape->load() == 1;
}

void KaldraMasterProcessor::applyDither (float* x, int channel, int n, float q, bool shaped) noexcept
{
    const float invQ = 1.0f / q;
    auto& e = ditherError[channel];
    for (int i = 0; i < n; ++i)
    {
        const float r1 = ditherRandom.nextFloat();
        const float r2 = ditherRandom.nextFloat();
        // The difference of two uniform values has a triangular spread between -1 and 1 step,
        // centred on zero.
        const float noise = r1 - r2;
        if (! shaped)
        {
            // With x at 2.3 steps and noise of 0.4, the sum 2.7 rounds to 3 steps.
            x[i] = std::round (noise + x[i] * invQ) * q;
            continue;
        }
        // Feeding back the last two errors filters the added noise by 1 - 1.2z^-1 + 0.4z^-2: a
        // gain of 0.2 at DC and 2.6 at Nyquist, which moves noise out of the lows.
        const float v = x[i] - (1.2f * e[0] - 0.4f * e[1]);
        const float y = std::round (noise + v * invQ) * q;
        // The older error must be saved before e[0] is overwritten. The stored error includes the
        // dither, so that is shaped as well.
        e[1] = e[0];
        e[0] = y - v;
        x[i] = y;
    }
}

//==============================================================================
juce::AudioProcessorEditor* KaldraMasterProcessor::createEditor()
{
    return new KaldraMasterEditor (*this);
}

bool KaldraMasterProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // processBlock works on exactly one left and right pair, so both main buses have to be stereo.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

void KaldraMasterProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    juce::ignoreUnused (parameterID, newValue);
    // This can be called from whichever thread changes the parameter, so the redesign is left to
    // handleAsyncUpdate.
    triggerAsyncUpdate();
}

juce::String KaldraMasterProcessor::loadReferenceFile (const juce::String& path)
{
    referenceTrack.load (path, publishedSampleRate.load());
    return {};
}

void KaldraMasterProcessor::clearReferenceTrack()
{
    referenceTrack.clear (publishedSampleRate.load());
    int expected = (int) ListenSource::reference;
    listening.listenSource.compare_exchange_strong (expected, (int) ListenSource::master);
}

} // namespace kaldra

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kaldra::KaldraMasterProcessor();
}
