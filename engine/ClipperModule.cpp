#include "engine/ClipperModule.h"
#include "engine/FastMath.h"
#include "engine/Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kaldra
{
void ClipperModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    driveDb.bind (state, Param::clipDrive);
    ceilingDb.bind (state, Param::clipCeiling);
    softPercent.bind (state, Param::clipSoft);
    channel.bind (state, Param::clipChan);
}

void ClipperModule::prepare (double sampleRate, int maxBlockSize)
{
    stage.prepare (2, sampleRate, maxBlockSize);
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    glideLength = juce::jmax (1, (int) std::lround (glideSeconds * rate)) * stage.getFactor();
    glidePosition = glideLength;
    overDb.store (0.0f);
    refresh.forget();
    prepared = false; // the first settings after prepare apply without a glide
}

void ClipperModule::updateFromParameters() noexcept
{
    const std::array<float, 4> raw { driveDb.get(), ceilingDb.get(), softPercent.get(), channel.get() };
    if (! refresh.changed (raw))
        return;
    ClipperSettings s;
    s.driveGain = decibelsToGainByDivision (raw[0]);
    s.ceilingGain = decibelsToGainByDivision (raw[1]);
    s.softness = juce::jlimit (0.0f, 0.9f, raw[2] * 0.009f);
    const int c = (int) raw[3];
    s.processFirst = c != side;
    s.processSecond = c != mid;
    setSettings (s);
}

void ClipperModule::setSettings (const ClipperSettings& newSettings) noexcept
{
    if (! prepared)
    {
        settings = newSettings;
        startDrive = settings.driveGain;
        startCeiling = settings.ceilingGain;
        prepared = true;
        glidePosition = glideLength;
        return;
    }
    if (newSettings.driveGain != settings.driveGain || newSettings.ceilingGain != settings.ceilingGain)
    {
        // A new glide starts from wherever the last one has got to.
        const float t = glideFraction (glidePosition);
        startDrive = startDrive + (settings.driveGain - startDrive) * t;
        startCeiling = startCeiling + (settings.ceilingGain - startCeiling) * t;
        glidePosition = 0;
    }
    settings = newSettings;
}

float ClipperModule::glideFraction (int position) const noexcept
{
    return position >= glideLength ? 1.0f : (float) position / (float) glideLength;
}

float ClipperModule::shape (float x, float driveGain, float ceilingGain, float softness) noexcept
{
    return shapeDriven (x * driveGain, ceilingGain, softness);
}

float ClipperModule::shapeDriven (float v, float ceilingGain, float softness) noexcept
{
    if (! (ceilingGain > 0.0f))
        return 0.0f;
    float n = std::abs (v) / ceilingGain;
    const float knee = 1.0f - softness;
    if (n > knee)
    {
        if (softness < 0.0001f)
        {
            n = 1.0f;
        }
        else
        {
            n = tanhOfNonNegativeSingle ((n - knee) / softness) * softness + knee;
        }
    }
    // Rounding must never lift the result past the ceiling.
    const float out = std::min (n * ceilingGain, ceilingGain);
    return v < 0.0f ? -out : out;
}

void ClipperModule::shapeBlock (float* data, int count, float drive, float ceiling, float soft, bool counts, float& peak) noexcept
{
    const float invCeiling = 1.0f / ceiling;
    const float knee = 1.0f - soft;
    // The peak is kept on the bits (non-negative floats order as integers), with NaN read as 0 as
    // the float max reads it: a float max keeps the loop scalar.
    std::int32_t peakBits;
    std::memcpy (&peakBits, &peak, sizeof (peakBits));
    for (int start = 0; start < count; start += chunkLength)
    {
        const int n = std::min (chunkLength, count - start);
        float* x = data + start;
        float driven[chunkLength];
        std::int32_t over = 0;
        // Every sample as if under the knee, in a loop that vectorises ...
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i] * drive;
            driven[i] = v;
            std::int32_t bits;
            const float level = std::abs (v) * invCeiling;
            std::memcpy (&bits, &level, sizeof (bits));
            bits = bits > 0x7f800000 ? 0 : bits;
            peakBits = counts ? std::max (peakBits, bits) : peakBits;
            const float m = std::abs (v) / ceiling;
            over |= (std::int32_t) (m > knee);
            const float out = std::min (m * ceiling, ceiling);
            x[i] = v < 0.0f ? -out : out;
        }
        // ... then the few samples past it again through the knee.
        if (over != 0)
            for (int i = 0; i < n; ++i)
                if (std::abs (driven[i]) / ceiling > knee)
                    x[i] = shapeDriven (driven[i], ceiling, soft);
    }
    std::memcpy (&peak, &peakBits, sizeof (peak));
}

void ClipperModule::clipChannel (float* data, int count, int position, bool counts, float& peak) noexcept
{
    const float drive1 = settings.driveGain, ceiling1 = settings.ceilingGain, soft = settings.softness;

    // A changed drive or ceiling glides linearly over a fixed time instead of stepping; the glide
    // counts oversampled samples from the change, so how the host cuts its calls does not matter.
    const int gliding = juce::jlimit (0, count, glideLength - position);
    for (int i = 0; i < gliding; ++i)
    {
        const float t = glideFraction (position + i + 1);
        const float drive = startDrive + (drive1 - startDrive) * t;
        const float ceiling = startCeiling + (ceiling1 - startCeiling) * t;
        if (counts && ceiling > 0.0f)
            peak = std::max (peak, std::abs (data[i] * drive) / ceiling);
        data[i] = shape (data[i], drive, ceiling, soft);
    }
    data += gliding;
    count -= gliding;
    if (count > 0)
    {
        if (ceiling1 > 0.0f)
        {
            shapeBlock (data, count, drive1, ceiling1, soft, counts, peak);
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            if (counts)
                peak = std::max (peak, std::abs (data[i] * drive1) * 0.0f);
            data[i] = shape (data[i], drive1, ceiling1, soft);
        }
    }
}

void ClipperModule::process (float* first, float* second, int n, bool switchOn) noexcept
{
    if (n <= 0)
        return;

    const bool onFirst = switchOn && settings.processFirst;
    const bool onSecond = switchOn && settings.processSecond;
    float peak = 0.0f;
    bool ran = false;
    int done[2] {}; // oversampled samples of this call each channel has had, when the stage cuts it up

    stage.process (first, second, n, onFirst, onSecond, [&] (int ch, float* data, int count) {
        ran = true;
        clipChannel (data, count, glidePosition + done[ch], ch == 0 ? settings.processFirst : settings.processSecond, peak);
        done[ch] += count;
    });

    // Both channels started from the same point of the glide; it moves on whether the kernel ran or not.
    glidePosition = juce::jmin (glideLength, glidePosition + n * stage.getFactor());
    if (glidePosition == glideLength)
    {
        startDrive = settings.driveGain;
        startCeiling = settings.ceilingGain;
    }

    if (ran && peak > 1.0f)
    {
        const float over = 20.0f * std::log10 (peak);
        publishPeak (overDb, over);
    }
}
} // namespace kaldra
