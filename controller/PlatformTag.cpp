/*
 * Names the platform, chosen at compile time; anything but Windows and macOS counts as "linux".
 */
#include "PlatformTag.h"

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
