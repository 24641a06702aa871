#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace pellory
{
/** A server program that a test runs for a while: started with its arguments, it announces
    itself on its first line of output and ends when the object is stopped or destroyed.

    The Windows test programs run under Wine beside servers that are programs of the build
    machine: there the program is started as a host process, and arguments that are absolute
    Windows paths are handed over as the matching host paths. */
class ServerProcess
{
public:
    ServerProcess();
    ~ServerProcess();

    /** Starts arguments[0] with the other arguments; false if it could not be started. */
    bool start (const juce::StringArray& arguments);

    /** The first line the program printed, without its line end; empty if no whole line came
        within the time, stretched for this build. */
    juce::String readFirstLine (int timeoutMs);

    /** Ends the program and waits (a few seconds at most) until it has gone. */
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (ServerProcess)
};

} // namespace pellory
