#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

#include "deliverables/clap/ClapAbi.h"

namespace kaldra
{
/** The processor's parameters as the host sees them: ids, ranges and value conversions.

    Hosts store automation under a number derived from the ID string (the framework's 32-bit
    string hash, all 32 bits), so the ids survive reordering and new parameters. Continuous
    parameters travel as their normalised 0-1 value, so automation lanes follow the same skew
    as the controls; switches and choice lists travel as their item index, as stepped values. */
class ClapParameterTable
{
public:
    struct Entry
    {
        clapabi::clap_id id = 0;
        juce::AudioProcessorParameter* parameter = nullptr;
        int steps = 0; // 0 = continuous, else the number of discrete values
        bool isChoice = false;
        juce::String module; // where the editor shows it: "Equalizer/Band 3", "Maximizer", "Output"
    };

    /** Builds the table; false when the processor has a parameter without an ID or two IDs share a hash. */
    bool build (juce::AudioProcessor& processor);

    /** The module path of a parameter: its module's name, then "/Band n" for a per-band parameter;
        the input gain is "Input", the output gain and dither "Output". */
    static juce::String modulePathFor (const juce::String& parameterId);

    /** The framework's 32-bit hash of a parameter ID string. */
    static clapabi::clap_id idForParameterId (const juce::String& parameterId) noexcept;

    int size() const noexcept { return (int) entries.size(); }
    const Entry* entryAt (int index) const noexcept;
    /** Lock-free and allocation-free: safe on the audio thread. */
    const Entry* find (clapabi::clap_id id) const noexcept;

    static double toHost (const Entry& e, float normalised) noexcept;
    static float toNormalised (const Entry& e, double hostValue) noexcept;

    /** Fills the host's info block for one parameter. */
    static void fillInfo (const Entry& e, clapabi::clap_param_info& info);

    /** The value's display text; false for a non-finite value. */
    static bool valueToText (const Entry& e, double hostValue, char* buffer, std::uint32_t capacity);
    /** Parses typed text through the parameter's own conversion; false for text that names no value. */
    static bool textToValue (const Entry& e, const char* text, double& hostValue);

private:
    std::vector<Entry> entries;                         // host index order
    std::vector<std::pair<clapabi::clap_id, int>> byId; // sorted by id
};
} // namespace kaldra
