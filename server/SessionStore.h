#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
// The session store: the only way the session's refresh token and e-mail are kept between
// runs, in the platform's credential store (the Secret Service on Linux, the Credential
// Manager on Windows), never in a file. Where no such store answers, it keeps nothing and
// every start is signed out.
//
// Every call is bounded in time (a store that does not answer costs at most
// sessionStoreTimeLimitMs), blocks its caller meanwhile, and is safe from any thread.
juce::String loadSecret (const juce::String& key);
bool saveSecret (const juce::String& key, const juce::String& value);
void deleteSecret (const juce::String& key);

/** False when no credential store can be reached at all (on Linux: no session bus), so that
    looking for a session is pointless. Cheap: asks no service. */
bool sessionStoreMayHoldSecrets();

/** The longest a single store call waits for the platform's store. */
constexpr int sessionStoreTimeLimitMs = 2000;

/** Values longer than this are neither stored nor read back. */
constexpr int sessionStoreMaxValueBytes = 2048;

} // namespace pellory
