// Prints, in the framework's base64 form the standalone program keeps in its settings, the saved
// state of a processor whose every parameter was set at random from the given seed.
//   orvane_state_seed <seed>
#include "engine/KaldraMasterProcessor.h"

#include <juce_events/juce_events.h>
#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;
    juce::ScopedJuceInitialiser_GUI juceInit;
    kaldra::KaldraMasterProcessor processor;
    juce::Random random (std::atoi (argv[1]));
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    std::printf ("%s\n", state.toBase64Encoding().toRawUTF8());
    return state.getSize() > 0 ? 0 : 1;
}
