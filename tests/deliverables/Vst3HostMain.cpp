#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <string>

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
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
