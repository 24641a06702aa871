#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** What the command line asks of the server. */
struct ServerOptions
{
    int port = 0;
    juce::File dataFolder;
    int tokenLifetimeSeconds = 900;
    juce::File workFolder; // empty: a fresh folder under the temporary folder
    bool watchParent = false;
    int archiveRateKibS = 0; // each archive answer's cap per connection; 0: none

    /** Reads the arguments; on a bad or unknown one, returns false with the reason in errorOut. */
    bool parse (const juce::StringArray& arguments, juce::String& errorOut);

    static juce::String usage();
};

} // namespace pellory
