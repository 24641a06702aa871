/*
 * Starts a program with a text on its input and files for its output, then follows it to its end.
 * start first stops an earlier program and clears its result. The end is noticed in isRunning,
 * which stop calls too, so exitCode stays empty until one of them has run after the program ended.
 * stop drops the handle or pid, but keeps the code of a program that had already ended by itself.
 */
#include "support/SpawnedProgram.h"
#include "support/TimeScale.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; start passes it on so that the child gets this
// process's environment.
extern char** environ;
#endif

namespace pellory
{
SpawnedProgram::~SpawnedProgram()
{
    stop();
}

juce::String quotedArgument (const juce::String& argument)
{
    // An empty argument needs quotes, or it would vanish from the command line. Backslashes alone
    // need none, because they are special only before a quote.
    if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
        return argument;

    juce::String result ("\"");
    int backslashes = 0;

    for (auto c : argument)
    {
        if (c == '\\')
        {
            // Held back until the next character shows whether they stand before a quote.
            ++backslashes;
            continue;
        }

        // Backslashes before a quote are doubled, and the quote escaped.
        result << juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes);
        backslashes = 0;
        result << juce::String::charToString (c);
    }

    return result + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
}

#if JUCE_WINDOWS

namespace
{

HANDLE openForChild (const juce::File& file)
{
    SECURITY_ATTRIBUTES inherit { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    const auto path = file == juce::File() ? juce::String ("NUL") : file.getFullPathName();
    // The sharing flags let a test read or delete the file while the program still has it open.
    return ::CreateFileW (path.toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

bool SpawnedProgram::start (const juce::StringArray& arguments, const juce::String& input, const juce::File& output,
                            const juce::File& errors)
{
    stop();
    ended = false;
    code.reset();

    SECURITY_ATTRIBUTES inherit { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE inputRead = nullptr, inputWrite = nullptr;

    // Both ends are created inheritable, then the write end is taken back. A child holding that
    // end would keep its own input open and never see it finish.
    if (! ::CreatePipe (&inputRead, &inputWrite, &inherit, 0))
        return false;

    ::SetHandleInformation (inputWrite, HANDLE_FLAG_INHERIT, 0);
    const auto outputHandle = openForChild (output);
    // Without an error file both streams share one handle, so the clean-up below must not close it
    // twice.
    const auto errorHandle = errors == juce::File() ? outputHandle : openForChild (errors);

    juce::StringArray parts;

    for (const auto& a : arguments)
        parts.add (quotedArgument (a));

    auto commandLine = parts.joinIntoString (" ");
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputHandle;
    startup.hStdError = errorHandle;
    PROCESS_INFORMATION info {};

    // Given as the application name, the program is not looked up in PATH.
    const auto program = arguments[0].replaceCharacter ('/', '\\');
    const bool started = outputHandle != INVALID_HANDLE_VALUE && errorHandle != INVALID_HANDLE_VALUE
                         && ::CreateProcessW (program.toWideCharPointer(), const_cast<wchar_t*> (commandLine.toWideCharPointer()),
                                              nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    ::CloseHandle (inputRead);

    if (outputHandle != INVALID_HANDLE_VALUE)
        ::CloseHandle (outputHandle);

    if (errorHandle != outputHandle && errorHandle != INVALID_HANDLE_VALUE)
        ::CloseHandle (errorHandle);

    if (started)
    {
        ::CloseHandle (info.hThread);
        process = info.hProcess;
        const auto text = input.toStdString();
        DWORD written = 0;
        size_t total = 0;

        // The read end is already closed here, so if the program exits without reading, WriteFile
        // fails instead of blocking. A text larger than the pipe's buffer holds start up until the
        // program reads; closing the write end afterwards tells it that the input is complete.
        while (total < text.size()
               && ::WriteFile (inputWrite, text.data() + total, static_cast<DWORD> (text.size() - total), &written, nullptr)
               && written > 0)
            total += written;
    }

    ::CloseHandle (inputWrite);
    return started;
}

bool SpawnedProgram::isRunning()
{
    if (process == nullptr || ended)
        return false;

    // A wait of zero only asks for the state. The exit code could not answer this, since
    // STILL_ACTIVE (259) can also be a real one.
    if (::WaitForSingleObject (process, 0) == WAIT_TIMEOUT)
        return true;

    DWORD status = 0;

    if (::GetExitCodeProcess (process, &status))
        code = static_cast<int> (status);

    ended = true;
    return false;
}

bool SpawnedProgram::interrupt()
{
    return false;
}

void SpawnedProgram::freeze (bool) {}

void SpawnedProgram::stop()
{
    if (process == nullptr)
        return;

    if (isRunning())
    {
        ::TerminateProcess (process, 1);
        ::WaitForSingleObject (process, static_cast<DWORD> (stretched (5000)));
        // The 1 given to TerminateProcess is not the program's own result, so no code is reported.
        code.reset();
        ended = true;
    }

    ::CloseHandle (process);
    process = nullptr;
}

bool SpawnedProgram::wasStarted() const noexcept
{
    // True also for a program that has ended by itself; stop makes it false again.
    return process != nullptr;
}

#else

bool SpawnedProgram::start (const juce::StringArray& arguments, const juce::String& input, const juce::File& output,
                            const juce::File& errors)
{
    stop();
    ended = false;
    code.reset();

    int inputPipe[2];

    // With O_CLOEXEC the child loses both pipe ends when the program is loaded, so it cannot hold
    // its own input open. The copy made on descriptor 0 does not carry the flag and stays.
    if (::pipe2 (inputPipe, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], 0);
    const auto outputPath = output == juce::File() ? juce::String ("/dev/null") : output.getFullPathName();
    posix_spawn_file_actions_addopen (&actions, 1, outputPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // The actions run in the order they were added. Descriptor 1 is already the output file when 2
    // becomes its copy, so both share one file position and do not overwrite each other.
    if (errors == juce::File())
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen (&actions, 2, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> strings;

    for (const auto& a : arguments)
        strings.push_back (a.toStdString());

    // The pointers are taken only once strings is complete, because a growing vector would move
    // the texts they point to.
    std::vector<char*> argv;

    for (auto& s : strings)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    pid_t child = 0;
    // posix_spawnp returns an error number rather than -1, so 0 alone means success.
    const auto started = ::posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (inputPipe[0]);

    if (started)
    {
        pid = static_cast<int> (child);
        const auto text = input.toStdString();
        size_t written = 0;

        while (written < text.size())
        {
            const auto n = ::write (inputPipe[1], text.data() + written, text.size() - written);

            if (n <= 0)
                break;

            written += static_cast<size_t> (n);
        }
    }

    ::close (inputPipe[1]);
    return started;
}

bool SpawnedProgram::isRunning()
{
    if (pid <= 0 || ended)
        return false;

    int status = 0;

    // With WNOHANG this gives 0 while the child runs. Once it gives the pid the child is collected
    // and the system may reuse the number, so the other methods check ended before they send a
    // signal.
    if (::waitpid (pid, &status, WNOHANG) != pid)
        return true;

    ended = true;

    if (WIFEXITED (status))
        code = WEXITSTATUS (status);

    return false;
}

bool SpawnedProgram::interrupt()
{
    return pid > 0 && ! ended && ::kill (pid, SIGINT) == 0;
}

void SpawnedProgram::freeze (bool frozen)
{
    if (pid > 0 && ! ended)
        ::kill (pid, frozen ? SIGSTOP : SIGCONT);
}

void SpawnedProgram::stop()
{
    if (pid <= 0)
        return;

    // A program stopped by freeze would not act on SIGTERM, so SIGCONT goes first.
    if (isRunning())
    {
        ::kill (pid, SIGCONT);
        ::kill (pid, SIGTERM);

        if (! pollUntil ([this] { return ! isRunning(); }, 5000))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            // The child was collected here and not by isRunning, so ended is set by hand; code
            // stays empty.
            ended = true;
        }
    }

    pid = 0;
}

bool SpawnedProgram::wasStarted() const noexcept
{
    return pid > 0;
}

#endif

} // namespace pellory
