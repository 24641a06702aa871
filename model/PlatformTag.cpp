/*
 * Picks one fixed word at compile time; builds for neither Windows nor macOS get "linux".
 */
#include "model/PlatformTag.h"

namespace pellory
{
juce::String platformTag()
{
#if JUCE_WINDOWS
    return "win";
#elif JUCE_MAC
    return "mac";
#else
    return "linux";
#endif
}

} // namespace pellory
