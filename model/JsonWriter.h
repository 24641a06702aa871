#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** JSON as the hub writes it (files, caches, request bodies): the layout of juce::JSON::toString
    (two-space indents and "\r\n" line ends, or all on one line with ", " and ": ";
    non-ASCII characters as "\uXXXX"), but only the escapes standard JSON knows: JUCE writes
    a BEL as "\a", which other readers refuse. An undefined value is written as null.
    Numbers are written as juce::JSON writes them. */
juce::String toStandardJson (const juce::var& value, bool allOnOneLine);

} // namespace pellory
