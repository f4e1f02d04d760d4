#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    // Processors write the shared link file: keep the real user's one out of it.
    char pattern[] = "/tmp/orvane-bench-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        ::setenv ("HOME", dir, 1);
        ::setenv ("XDG_CONFIG_HOME", (std::string (dir) + "/.config").c_str(), 1);
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
