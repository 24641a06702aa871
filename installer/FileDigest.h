#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** The SHA-256 of a file's content as 64 lower-case hexadecimal digits, or an empty string
    when the file cannot be opened. */
juce::String sha256HexOfFile (const juce::File& file);

} // namespace pellory
