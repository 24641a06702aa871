#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
// The session store: the only way the session's refresh token and e-mail are kept between
// runs. This configuration keeps nothing, so every start is signed out.
juce::String loadSecret (const juce::String& key);
bool saveSecret (const juce::String& key, const juce::String& value);
void deleteSecret (const juce::String& key);

} // namespace pellory
