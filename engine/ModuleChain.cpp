#include "engine/ModuleChain.h"
#include "engine/FilterKit.h"
#include "engine/ModuleTable.h"
#include "engine/ParameterValues.h"
#include "engine/Parameters.h"

#include <cstring>

namespace kaldra
{
namespace
{
    // Bit test instead of std::isfinite: it survives fast-math builds. Adding one to the exponent
    // field carries into the top bit only when the field is all ones (NaN or infinity); OR-ing
    // those sums over the block is branch-free and vectorises, and the top bit is tested once.
    // Both channels in one pass, one test at the end.
    bool isFiniteBlock (const float* left, const float* right, int n) noexcept
    {
        juce::uint32 carries = 0;
        for (int i = 0; i < n; ++i)
        {
            juce::uint32 a, b;
            std::memcpy (&a, left + i, sizeof (a));
            std::memcpy (&b, right + i, sizeof (b));
            carries |= ((a & 0x7f800000u) + 0x00800000u) | ((b & 0x7f800000u) + 0x00800000u);
        }
        return (carries & 0x80000000u) == 0;
    }

    struct MidSideScope
    {
        MidSideScope (bool enabled, float* l, float* r, int num) noexcept : active (enabled), left (l), right (r), n (num)
        {
            if (active)
                encodeMidSide (left, right, n);
        }
        ~MidSideScope()
        {
            if (active)
                decodeMidSide (left, right, n);
        }
        bool active;
        float* left;
        float* right;
        int n;
    };
} // namespace

ModuleChain::ModuleChain (juce::AudioProcessorValueTreeState& parameters)
{
    for (int t = 0; t < numModuleTypes; ++t)
    {
        onSwitch[t] = bindRawParameter (parameters, moduleOnParameterIDs[(size_t) t]);
        const auto& channelId = moduleChannelParameterIDs[(size_t) t];
        channelChoice[t] = channelId.isNotEmpty() ? bindRawParameter (parameters, channelId) : unboundParameter();
    }

    forEachModule ([&parameters] (auto& module) { module.bindParameters (parameters); });
}

void ModuleChain::prepare (double sampleRate, int maxBlockSize)
{
    forEachModule ([sampleRate, maxBlockSize] (auto& module) { module.prepare (sampleRate, maxBlockSize); });

    for (int t = 0; t < numModuleTypes; ++t)
    {
        if (fadesOnSwitch (t))
            switchFades[t].prepare (0, maxBlockSize, sampleRate, BypassCrossfade::Shape::smooth);
        restingOff[t] = false;
    }
}

int ModuleChain::getLatencySamples() const
{
    return exciter.getLatencySamples() + clipper.getLatencySamples() + maximizer.getLatencySamples()
         + resonance.getLatencySamples() + tape.getLatencySamples();
}

void ModuleChain::updateFromParameters (bool offline) noexcept
{
    for (int t = 0; t < numModuleTypes; ++t)
    {
        readOn[t] = onSwitch[t]->load() > 0.5f;
        readMidSide[t] = (int) channelChoice[t]->load() != 0;
    }
    followDeltaListen (offline);
    forEachModule ([] (auto& module) { module.updateFromParameters(); });
}

void ModuleChain::processAwake (int type, float* left, float* right, int n) noexcept
{
    const bool on = readOn[type];
    const bool midSide = readMidSide[type];

    switch (type)
    {
        case ModuleType::max:
            maximizer.process (left, right, n, on);
            break;
        case ModuleType::eq:
        case ModuleType::img:
        case ModuleType::le:
        case ModuleType::dyn:
        case ModuleType::match:
        case ModuleType::tr:
        case ModuleType::vc:
            processSwitched (type, on, midSide, left, right, n);
            break;
        case ModuleType::exc:
        case ModuleType::clip:
        case ModuleType::res:
        case ModuleType::tape:
        {
            // These carry latency, so they run (and code mid/side) whether on or off.
            MidSideScope scope (midSide, left, right, n);
            if (type == ModuleType::exc)
                exciter.process (left, right, n, on);
            else if (type == ModuleType::clip)
                clipper.process (left, right, n, on);
            else if (type == ModuleType::res)
                resonance.process (left, right, n, on);
            else
                tape.process (left, right, n, on);
            break;
        }
        default:
            break;
    }

    // A module whose state went non-finite would stay so until the next prepare: it starts
    // afresh instead, and its broken block becomes silence.
    if (! isFiniteBlock (left, right, n))
    {
        reset (type);
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);
    }
}

void ModuleChain::reset (int type) noexcept
{
    switch (type)
    {
        case ModuleType::eq: eq.reset(); break;
        case ModuleType::le: lowEnd.reset(); break;
        case ModuleType::dyn: dynamics.reset(); break;
        case ModuleType::exc: exciter.reset(); break;
        case ModuleType::img: imager.reset(); break;
        case ModuleType::clip: clipper.reset(); break;
        case ModuleType::max: maximizer.reset(); break;
        case ModuleType::match: matchEq.reset(); break;
        case ModuleType::res: resonance.reset(); break;
        case ModuleType::tr: transients.reset(); break;
        case ModuleType::tape: tape.reset(); break;
        case ModuleType::vc: vintageComp.reset(); break;
        default: break;
    }
}

bool ModuleChain::fadesOnSwitch (int type) noexcept
{
    return type == ModuleType::eq || type == ModuleType::img || type == ModuleType::le || type == ModuleType::dyn
        || type == ModuleType::match || type == ModuleType::tr || type == ModuleType::vc;
}

void ModuleChain::processSwitched (int type, bool on, bool midSide, float* left, float* right, int n) noexcept
{
    auto& fade = switchFades[type];
    // The first block after prepare takes the switch as it stands.
    if (fade.getFadeGain (0) < 0.0f)
        fade.settle (on);

    if (! on && fade.isSettledAt (false))
    {
        restingOff[type] = true;
        return;
    }
    if (restingOff[type])
    {
        // Back from rest: what the module held when it went off no longer fits the signal.
        resetSwitchedModule (type);
        restingOff[type] = false;
    }

    // The dry copy and the blend cost something only while a fade runs.
    const bool fading = ! fade.isSettledAt (on);
    if (fading)
        fade.pushDry (left, right, n);
    {
        MidSideScope scope (midSide, left, right, n);
        switch (type)
        {
            case ModuleType::eq: eq.process (left, right, n); break;
            case ModuleType::img: imager.process (left, right, n); break;
            case ModuleType::le: lowEnd.process (left, right, n); break;
            case ModuleType::dyn: dynamics.process (left, right, n); break;
            case ModuleType::match: matchEq.process (left, right, n); break;
            case ModuleType::tr: transients.process (left, right, n); break;
            default: vintageComp.process (left, right, n); break;
        }
    }
    if (fading)
        fade.mix (left, right, n, on, on);
}

void ModuleChain::resetSwitchedModule (int type) noexcept
{
    switch (type)
    {
        case ModuleType::eq: eq.reset(); break;
        case ModuleType::img: imager.reset(); break;
        case ModuleType::le: lowEnd.reset(); break;
        case ModuleType::dyn: dynamics.reset(); break;
        case ModuleType::match: matchEq.reset(); break;
        case ModuleType::tr: transients.reset(); break;
        case ModuleType::vc: vintageComp.restart(); break;
        default: break;
    }
}
} // namespace kaldra
