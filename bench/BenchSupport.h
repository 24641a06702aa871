#pragma once

#include "bench/Median.h"
#include "support/BuildPaths.h"
#include <juce_core/juce_core.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pellory::bench
{
/** Runs a program to its end; true when it exited with 0 within the time. */
inline bool runToEnd (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess child;
    return child.start (arguments, 0) && child.waitForProcessToFinish (timeoutMs) && child.getExitCode() == 0;
}

/** Writes a data folder for the local API server with a generated catalogue of `count`
    products (bench/make-catalogue.py); extra arguments go to the script. */
inline bool makeCatalogue (int count, const juce::File& data, const juce::StringArray& extra = {})
{
    juce::StringArray arguments { "python3",
                                  juce::File (PELLORY_SOURCE_DIR).getChildFile ("bench/make-catalogue.py").getFullPathName(),
                                  juce::String (count), data.getFullPathName() };
    arguments.addArray (extra);
    return runToEnd (arguments, 600000);
}

/** Points the hub's folders at a sandboxed home and its API at the server, as a user's
    environment would, so that the hub's own start-up path is measured. */
inline void useSandboxedHome (const juce::File& home, const juce::String& apiBase)
{
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    setenv ("QVZ_API", apiBase.toRawUTF8(), 1);
}
} // namespace pellory::bench
