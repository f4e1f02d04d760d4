/*
 * Builds a fixed table from the processor's parameters and converts values between the host's
 * scale and the framework's 0-1 range. build must succeed before the lookups are used: it fills
 * the entries in the processor's order and sorts a second list by id for the binary search in
 * find. An entry's step count decides the scale in toHost and toNormalised, and the text and info
 * functions go through these two so that they agree on it.
 */
#include "deliverables/clap/ClapParameterTable.h"
#include "editor/ModuleTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kaldra
{
juce::String ClapParameterTable::modulePathFor (const juce::String& parameterId)
{
    // Parameter-ID prefixes in module order.
    static const char* const prefixes[numModuleTypes] = { "eq", "le", "dyn", "exc", "img", "clip",
                                                          "max", "match", "res", "tr", "tape", "vc" };
    if (parameterId == ParamID::inputGain)
        return "Input";
    const auto head = parameterId.upToFirstOccurrenceOf ("_", false, false);
    if (parameterId == ParamID::outputGain || head == "dither")
        return "Output";

    // An ID that starts with "eq3_" gives the head "eq3", the letters "eq" and the band "3", and
    // so the path ends in "/Band 3". A head without digits gives the bare module name.
    const auto letters = head.initialSectionNotContaining ("0123456789");
    const auto band = head.substring (letters.length());
    for (int type = 0; type < numModuleTypes; ++type)
    {
        if (letters != prefixes[type])
            continue;
        const auto& name = moduleNames[(size_t) type];
        return band.isNotEmpty() && band.containsOnly ("0123456789") ? name + "/Band " + band : name;
    }
    return {};
}

clapabi::clap_id ClapParameterTable::idForParameterId (const juce::String& parameterId) noexcept
{
    // The hash is a signed int; as unsigned it keeps its bits, so -1 becomes 4294967295.
    return (clapabi::clap_id) (juce::uint32) parameterId.hashCode();
}

bool ClapParameterTable::build (juce::AudioProcessor& processor)
{
    entries.clear();
    byId.clear();

    const auto& parameters = processor.getParameters();
    entries.reserve ((size_t) parameters.size());
    byId.reserve ((size_t) parameters.size());

    for (auto* p : parameters)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // A false result leaves the table half built, so the caller must not go on to use it.
        if (withId == nullptr)
            return false;

        Entry e;
        e.id = idForParameterId (withId->paramID);
        e.parameter = p;
        e.isChoice = dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr;
        e.module = modulePathFor (withId->paramID);
        // At least two steps, so the division by steps - 1 in toNormalised cannot be by zero.
        if (p->isBoolean() || p->isDiscrete())
            e.steps = juce::jmax (2, p->getNumSteps());

        byId.emplace_back (e.id, (int) entries.size());
        entries.push_back (e);
    }

    // Sorting serves find and also puts equal ids side by side, so comparing neighbours finds
    // every clash.
    std::sort (byId.begin(), byId.end());
    for (size_t i = 1; i < byId.size(); ++i)
        if (byId[i].first == byId[i - 1].first)
            return false;

    return true;
}

const ClapParameterTable::Entry* ClapParameterTable::entryAt (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, size()) ? &entries[(size_t) index] : nullptr;
}

const ClapParameterTable::Entry* ClapParameterTable::find (clapabi::clap_id id) const noexcept
{
    const auto it = std::lower_bound (byId.begin(), byId.end(), id,
                                      [] (const auto& item, clapabi::clap_id wanted) { return item.first < wanted; });
    // lower_bound stops at the first id that is not smaller, which may be a different one.
    if (it == byId.end() || it->first != id)
        return nullptr;
    return &entries[(size_t) it->second];
}

double ClapParameterTable::toHost (const Entry& e, float normalised) noexcept
{
    // With 5 steps, 0.6 becomes 2.4 and rounds to index 2.
    const double n = juce::jlimit (0.0, 1.0, (double) normalised);
    if (e.steps > 0)
        return std::round (n * (double) (e.steps - 1));
    return n;
}

float ClapParameterTable::toNormalised (const Entry& e, double hostValue) noexcept
{
    // Clamping would let a NaN through, so a non-finite value becomes 0 first.
    if (! std::isfinite (hostValue))
        hostValue = 0.0;
    if (e.steps > 0)
    {
        // With 5 steps, 7.2 rounds to 7, is limited to 4 and gives 1.0.
        const double index = juce::jlimit (0.0, (double) (e.steps - 1), std::round (hostValue));
        return (float) (index / (double) (e.steps - 1));
    }
    return (float) juce::jlimit (0.0, 1.0, hostValue);
}

void ClapParameterTable::fillInfo (const Entry& e, clapabi::clap_param_info& info)
{
    std::memset (&info, 0, sizeof (info));
    info.id = e.id;
    info.flags = clapabi::paramIsAutomatable;
    if (e.steps > 0)
        info.flags |= clapabi::paramIsStepped | clapabi::paramIsEnum;
    info.cookie = e.parameter;
    // The length limit counts characters and the copy counts bytes, so a name with multi-byte
    // characters may be cut shorter but still ends in a null.
    e.parameter->getName ((int) clapabi::nameSize - 1).copyToUTF8 (info.name, clapabi::nameSize);
    e.module.copyToUTF8 (info.module, clapabi::pathSize);
    info.min_value = 0.0;
    info.max_value = e.steps > 0 ? (double) (e.steps - 1) : 1.0;
    info.default_value = toHost (e, e.parameter->getDefaultValue());
}

bool ClapParameterTable::valueToText (const Entry& e, double hostValue, char* buffer, std::uint32_t capacity)
{
    // A capacity of 0 would turn the length limit below into -1.
    if (buffer == nullptr || capacity == 0 || ! std::isfinite (hostValue))
        return false;
    const auto text = e.parameter->getText (toNormalised (e, hostValue), (int) capacity - 1);
    text.copyToUTF8 (buffer, capacity);
    return true;
}

bool ClapParameterTable::textToValue (const Entry& e, const char* text, double& hostValue)
{
    if (text == nullptr)
        return false;
    const auto typed = juce::String::fromUTF8 (text).trim();
    if (typed.isEmpty())
        return false;

    if (e.isChoice)
    {
        // An item's own text, or its index as a number.
        const auto items = e.parameter->getAllValueStrings();
        // Item texts are tried before indices, ignoring case, so an item that reads "4" wins over
        // the item at index 4.
        const int item = items.indexOf (typed, true);
        if (item >= 0)
        {
            hostValue = (double) item;
            return true;
        }
        if (! typed.containsOnly ("0123456789"))
            return false;
        // An index past the end selects the last item.
        hostValue = (double) juce::jlimit (0, e.steps - 1, typed.getIntValue());
        return true;
    }

    if (e.parameter->isBoolean())
    {
        const auto word = typed.toLowerCase();
        // The parameter's own two texts are accepted beside the common words, so whatever it
        // displays can be typed back.
        const juce::StringArray words { "on", "off", "yes", "no", "true", "false",
                                        e.parameter->getText (0.0f, 64).toLowerCase(),
                                        e.parameter->getText (1.0f, 64).toLowerCase() };
        if (! words.contains (word) && ! word.containsOnly ("0123456789"))
            return false;
    }
    else if (! typed.containsAnyOf ("0123456789"))
    {
        // Text without a single digit names no number.
        return false;
    }

    hostValue = toHost (e, e.parameter->getValueForText (typed));
    return true;
}
} // namespace kaldra
