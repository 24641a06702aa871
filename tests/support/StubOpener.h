#pragma once

#include "support/Sandbox.h"

namespace pellory
{
/** A stand-in xdg-open first on PATH (Linux): every call writes its arguments, one per line,
    into a file of its own. The working folder moves into the sandbox meanwhile, so that a
    command smuggled into a name would leave its mark where the test looks. */
class StubOpener
{
public:
    explicit StubOpener (Sandbox& sandbox);
    ~StubOpener();

    /** Waits for the next call and returns its arguments (empty after a time-out). */
    juce::StringArray nextCall (int timeoutMs = 5000);

    /** True when a file of that name appeared in the working folder or the sandbox. */
    bool markerExists (const juce::String& name) const;

private:
    juce::File root, calls, previousDirectory;
    int taken = 0;

    JUCE_DECLARE_NON_COPYABLE (StubOpener)
};

} // namespace pellory
