#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** Limits for JSON that comes from outside (server answers, cached files). */
struct JsonLimits
{
    static constexpr juce::int64 maxBytes = 16 * 1024 * 1024;
    static constexpr int maxDepth = 256;
    static constexpr int maxMembers = 10000; // per object
};

/** Parses JSON text with juce::JSON after a pre-scan without recursion has checked its size,
    nesting depth and member counts: JUCE's parser recurses once per level and looks members up
    one by one, so deep or wide input would overflow its stack or take minutes.
    Nothing when a limit is passed; a void var for text that is not JSON, as juce::JSON gives.
    A "\u0000" escape is dropped from its string (a juce::String ends at a zero character). */
std::optional<juce::var> parseBoundedJson (const juce::String& text);

/** The same for a file; nothing when it is larger than the limit. A missing file reads as
    empty text. */
std::optional<juce::var> parseBoundedJsonFile (const juce::File& file);

} // namespace pellory
