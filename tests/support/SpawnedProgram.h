#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** One argument of a Windows command line, quoted only where needed, so that the C runtime's
    parser (and CommandLineToArgvW) reads it back as it was. */
juce::String quotedArgument (const juce::String& argument);

/** A program run as a script runs it: its arguments, a text on its standard input (then closed),
    its standard output and its standard error each into a file of their own, and the
    environment of this process. POSIX: posix_spawnp, the program looked up in PATH. Windows:
    CreateProcess with inherited handles, without a console window. The object ends the program
    if it still runs when destroyed. */
class SpawnedProgram
{
public:
    SpawnedProgram() = default;
    ~SpawnedProgram();

    /** Starts the program. No output file: the output is dropped; no error file: the errors go
        with the output. False if it could not start. */
    bool start (const juce::StringArray& arguments, const juce::String& input, const juce::File& output = {},
                const juce::File& errors = {});

    /** Whether it still runs; once it has ended, its exit code is known. */
    bool isRunning();

    /** The exit code once it ended by itself; nothing while it runs or when a signal ended it. */
    std::optional<int> exitCode() const noexcept { return code; }

    /** Sends SIGINT (POSIX); false where there is no such thing or it could not be sent. */
    bool interrupt();

    /** Stops (SIGSTOP) or resumes (SIGCONT) it: a process that does not answer. POSIX only. */
    void freeze (bool frozen);

    /** Ends it (asked first on POSIX, then killed) and collects it, within a few seconds. */
    void stop();

    bool wasStarted() const noexcept;

private:
#if JUCE_WINDOWS
    void* process = nullptr;
#else
    int pid = 0;
#endif
    bool ended = false;
    std::optional<int> code;

    JUCE_DECLARE_NON_COPYABLE (SpawnedProgram)
};

} // namespace pellory
