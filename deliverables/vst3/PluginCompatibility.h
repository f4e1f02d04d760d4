#pragma once

// The VST3 interface of a factory's compatibility class, declared here because the SDK that comes
// with the framework predates it. Its identifier and its one method are the published ones.
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

namespace orvane_vst3
{
/** Category of the factory class that answers the compatibility interface. */
inline constexpr const char* pluginCompatibilityClass = "Plugin Compatibility Class";

/** Writes, as UTF-8 JSON, which older plug-in classes the module's classes replace. */
class IPluginCompatibility : public Steinberg::FUnknown
{
public:
    virtual Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) = 0;

    static constexpr Steinberg::uint32 iidWords[4] = { 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6 };
};

/** The interface identifier in the byte order of a TUID on this platform (COM-compatible layout). */
inline void pluginCompatibilityIid (Steinberg::TUID out)
{
    const auto& w = IPluginCompatibility::iidWords;
    const Steinberg::FUID id (w[0], w[1], w[2], w[3]);
    id.toTUID (out);
}
} // namespace orvane_vst3
