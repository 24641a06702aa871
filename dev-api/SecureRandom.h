#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Unpredictable bytes for tokens and salts, from the system's random device. */
struct SecureRandom
{
    /** numBytes random bytes as lower-case hexadecimal text. */
    static juce::String hex (size_t numBytes);
};

} // namespace pellory
