#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace
{
// A host unloads the module with its last instance; what the module's globals still own then
// reads as leaked at exit, without symbols. Under the address checker the module stays mapped,
// so only real leaks are reported, and with their frames.
void keepModuleMappedUnderLeakCheck()
{
#if defined(__SANITIZE_ADDRESS__)
    const std::string bundle (ORVANE_VST3_BUNDLE_PATH);
    const auto slash = bundle.find_last_of ('/');
    const auto name = bundle.substr (slash + 1, bundle.size() - slash - 1 - std::string (".vst3").size());
    ::dlopen ((bundle + "/Contents/x86_64-linux/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
}
} // namespace

// The hosted plug-ins write the shared link file: give this process its own HOME.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/orvane-test-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        const std::string home (dir);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    keepModuleMappedUnderLeakCheck();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
