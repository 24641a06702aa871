#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Readers for members of outside JSON: a value of the wrong type counts as missing, and a
    number is clamped to the range before it becomes an integer, so nothing wraps round. */
inline juce::String jsonText (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

inline juce::int64 jsonInteger (const juce::var& value, juce::int64 lowest, juce::int64 highest)
{
    if (value.isInt() || value.isInt64())
        return juce::jlimit (lowest, highest, (juce::int64) value);

    if (! value.isDouble())
        return 0;

    const auto number = (double) value;

    if (number != number) // NaN
        return 0;

    if (number <= (double) lowest)
        return lowest;

    if (number >= (double) highest)
        return highest;

    return (juce::int64) number;
}

inline bool jsonFlag (const juce::var& value)
{
    return value.isBool() && (bool) value;
}

} // namespace pellory
