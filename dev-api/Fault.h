#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** How the next requests under a path prefix misbehave. */
struct Fault
{
    juce::String pathPrefix;
    int remaining = 1;
    int status = 0;              // 0: the normal status
    juce::String code;
    int delayMs = 0;
    bool drop = false;
    bool truncate = false;
    bool wrongSha256 = false;

    /** Reads the body of a fault request; nothing when a member is out of range. */
    static std::optional<Fault> fromJson (const juce::var& body);
};

} // namespace pellory
