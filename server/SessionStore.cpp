#include "server/SessionStore.h"

namespace pellory
{
// Nothing is kept: a store that protects the values (the platform's credential store)
// can take the place of these three functions without any change to their callers.

juce::String loadSecret (const juce::String&)
{
    return {};
}

bool saveSecret (const juce::String&, const juce::String&)
{
    return false;
}

void deleteSecret (const juce::String&)
{
}

} // namespace pellory
