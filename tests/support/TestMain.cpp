#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <string>

// Each test process runs with a fresh HOME so that the app-data folder, the
// shared link file and its lock are never the real user's.
static void useTemporaryHome()
{
    char pattern[] = "/tmp/orvane-test-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        const std::string home (dir);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
}

int main (int argc, char** argv)
{
    useTemporaryHome();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
