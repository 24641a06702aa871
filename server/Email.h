#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Trimmed and lower-cased, as every e-mail that leaves the program or is stored. */
inline juce::String normaliseEmail (const juce::String& email)
{
    return email.trim().toLowerCase();
}

} // namespace pellory
