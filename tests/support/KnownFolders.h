#pragma once

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
namespace pellory
{
/** The system's own answer for one of its known folders (FOLDERID_RoamingAppData and the like),
    asked without JUCE, so that tests can check the folders the hub resolves through JUCE. */
enum class KnownFolder
{
    roamingAppData,
    documents,
    programFiles
};

juce::File knownFolder (KnownFolder which);
} // namespace pellory
#endif
