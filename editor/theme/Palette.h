#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

namespace kaldra::theme
{
/** The editor's colours by role; fixed for the life of the program. */
inline namespace palette
{
    inline const juce::Colour background { 0xffe8eaedu };
    inline const juce::Colour surface { 0xffe3e6eau };
    inline const juce::Colour control { 0xffa9adb4u };
    inline const juce::Colour line { 0xffc3c8ceu };
    inline const juce::Colour text { 0xff1c1e22u };
    inline const juce::Colour textDim { 0xff5f656du };
    inline const juce::Colour accent { 0xffff7a1au };
    inline const juce::Colour warning { 0xffffb347u };
    inline const juce::Colour danger { 0xffff3b30u };
    inline const juce::Colour good { 0xff3fae6au };
    inline const juce::Colour ink { 0xff16171au };
    inline const juce::Colour darkBody { 0xff0b0c0eu };
    inline const juce::Colour darkText { 0xffe9eaecu };
    inline const juce::Colour switchShade { 0xff5e6268u };
    inline const juce::Colour switchLight { 0xfff4f5f7u };

    /** One colour per equaliser band; orange and grey alternate. */
    inline const std::array<juce::Colour, 8> eqBandColours {
        juce::Colour (0xffff6a00u), juce::Colour (0xffc9ccd2u), juce::Colour (0xffff9a3cu), juce::Colour (0xff8f959eu),
        juce::Colour (0xffffc078u), juce::Colour (0xffe6e8ecu), juce::Colour (0xffff7f2au), juce::Colour (0xffb0b5bdu)
    };

    /** One accent per processing module, indexed by kaldra::ModuleType. */
    inline const std::array<juce::Colour, 12> moduleColours {
        juce::Colour (0xffff8c2eu), juce::Colour (0xffff6a00u), juce::Colour (0xffffa347u), juce::Colour (0xffff5a1fu),
        juce::Colour (0xffffb866u), juce::Colour (0xffff7f11u), juce::Colour (0xffff9440u), juce::Colour (0xffffa64du),
        juce::Colour (0xffff7438u), juce::Colour (0xffffb04au), juce::Colour (0xffe8782au), juce::Colour (0xffff9a52u)
    };
} // namespace palette

/** The colour's RGB with the alpha byte round(f x 255), clamped to 0..255. */
inline juce::Colour withAlpha (juce::Colour c, float f) noexcept
{
    const int a = f <= 0.0f ? 0 : (f >= 1.0f ? 255 : juce::roundToInt (f * 255.0f));
    return c.withAlpha ((juce::uint8) a);
}
} // namespace kaldra::theme
