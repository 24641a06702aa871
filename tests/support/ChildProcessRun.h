/*
 * Starts a helper program with posix_spawn, sends its standard output to a scratch file and turns
 * its wait status into a ChildOutcome. The constructor spawns, wait() reaps the child and only
 * then reads the file, and the destructor deletes the file. A caller that needs the child to run
 * alongside it uses the class directly; runInstallChild() does it all in one blocking call.
 */
#pragma once

#include "support/BuildPaths.h"
#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pellory
{
/** How a child process ended, and what it printed. */
struct ChildOutcome
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    juce::String output;
};

/** The install child of the test tree, started with the given arguments. */
class InstallChild
{
public:
    explicit InstallChild (const juce::StringArray& args)
    {
        outputFile = juce::File (PELLORY_TEST_SCRATCH).getNonexistentChildFile ("child-output", ".txt", false);

        std::vector<std::string> strings { PELLORY_INSTALL_CHILD };

        for (const auto& a : args)
            strings.push_back (a.toStdString());

        // These pointers lead into the buffers of `strings`, which must not change or go away
        // before posix_spawn returns.
        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Only descriptor 1 is redirected. With a file instead of a pipe, a child that prints a
        // lot cannot block before wait() reads.
        posix_spawn_file_actions_addopen (&actions, 1, outputFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        started = posix_spawn (&pid, PELLORY_INSTALL_CHILD, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~InstallChild()
    {
        outputFile.deleteFile();
    }

    bool isStarted() const noexcept { return started; }

    // Call it once, and only after isStarted(): with pid still -1, waitpid would take any child.
    ChildOutcome wait()
    {
        ChildOutcome outcome;
        int status = 0;

        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }

        outcome.exited = WIFEXITED (status);
        outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
        // A child killed by signal 9 gives exited false, exitCode -1 and signal 9.
        outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        outcome.output = outputFile.loadFileAsString().trimEnd();
        return outcome;
    }

private:
    pid_t pid = -1;
    bool started = false;
    juce::File outputFile;
};

inline ChildOutcome runInstallChild (const juce::StringArray& args)
{
    InstallChild child (args);

    if (! child.isStarted())
        return {};

    return child.wait();
}

} // namespace pellory
#endif
