#pragma once

#include <juce_core/juce_core.h>

namespace qm
{
/** Stand-in until the link lands: writes nothing. */
class HaldenLink
{
public:
    explicit HaldenLink (const juce::String& displayName) { juce::ignoreUnused (displayName); }
};
} // namespace qm
