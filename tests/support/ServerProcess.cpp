/*
 * Runs a helper server for a test, with one body for Windows and one for the other platforms
 * behind the same calls. On Windows a host shell script supervises the server, and the two sides
 * work together through files in a scratch folder: the output, a stop request and an end mark.
 * Elsewhere the server is a direct child whose pipe is read. The order is start, then
 * readFirstLine, then stop, which acts on the process only while started is set.
 */
#include "support/ServerProcess.h"
#include "support/BuildPaths.h"
#include "support/SpawnedProgram.h"
#include "support/TimeScale.h"
#include <chrono>
#include <future>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <cstdio>
#endif

namespace pellory
{
#if JUCE_WINDOWS

//==============================================================================
// Under Wine a host program started through CreateProcess runs detached: no process handle and
// no pipes. A small shell script stands between: it sends the server's output to a file, and
// ends the server once a stop file appears or once this test program has gone, and marks
// the server's end with a file of its own.
namespace
{
// The first four arguments are the output, stop and end files and the watched process id; after
// "shift 4" the rest is the server's own command line. alive reads the third field of
// /proc/<id>/stat, so a server that has exited but is not yet collected (state Z) counts as gone.
// The end mark is written only after wait, so once it exists the server has exited.
const char* const supervisorScript =
    "exec </dev/null >/dev/null 2>&1\n"
    "out=\"$1\" stop=\"$2\" ended=\"$3\" watched=\"$4\"\n"
    "shift 4\n"
    "alive() { read -r _ _ state _ <\"/proc/$1/stat\" && [ \"$state\" != Z ]; }\n"
    "\"$@\" >\"$out\" 2>\"$out.err\" &\n"
    "server=$!\n"
    "while [ ! -e \"$stop\" ] && alive \"$watched\" && alive \"$server\"; do sleep 0.1; done\n"
    "kill \"$server\"\n"
    "wait \"$server\"\n"
    ": >\"$ended\"\n";

// Wine's own conversions between its drive paths and the host's paths; empty when they fail.
template <typename Result, typename Argument>
Result* wineFunction (const char* name, const Argument* argument)
{
    using Function = Result*(__cdecl*) (const Argument*);
    // The step through void* avoids the compiler's warning about casts between unrelated function
    // types. Real Windows does not export these functions, so the lookup gives nullptr there and
    // the caller sees the same result as after a failed conversion.
    const auto function = reinterpret_cast<Function> (
        reinterpret_cast<void*> (::GetProcAddress (::GetModuleHandleW (L"kernel32.dll"), name)));
    return function != nullptr ? function (argument) : nullptr;
}

juce::String hostPath (const juce::String& windowsPath)
{
    auto* name = wineFunction<char> ("wine_get_unix_file_name", windowsPath.toWideCharPointer());

    if (name == nullptr)
        return {};

    // The name lies on the process heap and is ours to free, so it is copied before HeapFree.
    const auto result = juce::String::fromUTF8 (name);
    ::HeapFree (::GetProcessHeap(), 0, name);
    return result;
}

juce::String windowsPathOf (const char* hostFile)
{
    auto* name = wineFunction<wchar_t> ("wine_get_dos_file_name", hostFile);

    if (name == nullptr)
        return {};

    const juce::String result (name);
    ::HeapFree (::GetProcessHeap(), 0, name);
    return result;
}

bool isAbsoluteWindowsPath (const juce::String& text)
{
    // "C:\a" and "C:/a" match; "C:", "C:a" and "--port" do not and so reach the server unchanged.
    return text.length() > 2 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':'
           && (text[2] == '\\' || text[2] == '/');
}

// This program's process id on the host, which the supervisor watches.
juce::String hostProcessId()
{
    const auto statFile = windowsPathOf ("/proc/self/stat");
    FILE* stat = statFile.isNotEmpty() ? ::_wfopen (statFile.toWideCharPointer(), L"r") : nullptr;
    long id = 0;

    if (stat != nullptr)
    {
        // The id is the first field of stat. If no number can be read, id is 0, the result is
        // empty, and start gives up, because the script needs a process to watch.
        if (std::fscanf (stat, "%ld", &id) != 1)
            id = 0;

        std::fclose (stat);
    }

    return id > 0 ? juce::String (id) : juce::String();
}

} // namespace

struct ServerProcess::Impl
{
    juce::File folder;
    bool started = false;

    juce::File outputFile() const { return folder.getChildFile ("output"); }
    juce::File stopFile() const { return folder.getChildFile ("stop"); }
    juce::File endedFile() const { return folder.getChildFile ("ended"); }

    bool start (const juce::StringArray& arguments)
    {
        // The random name keeps servers that run at the same time from seeing each other's stop
        // and end files.
        folder = juce::File (PELLORY_TEST_SCRATCH)
                     .getChildFile ("server-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        const auto script = folder.getChildFile ("supervise.sh");
        const auto watched = hostProcessId();

        // The script is written with plain "\n" line ends, since the host's shell would take a
        // carriage return as part of a word.
        if (watched.isEmpty() || ! folder.createDirectory() || ! script.replaceWithText (supervisorScript, false, false, "\n"))
            return false;

        const auto shell = windowsPathOf ("/bin/sh");

        if (shell.isEmpty())
            return false;

        // The order is fixed by the script: its own path for the shell, then $1 to $4 as it reads
        // them.
        juce::StringArray hostArguments { hostPath (script.getFullPathName()), hostPath (outputFile().getFullPathName()),
                                          hostPath (stopFile().getFullPathName()), hostPath (endedFile().getFullPathName()),
                                          watched };

        for (const auto& argument : arguments)
            hostArguments.add (isAbsoluteWindowsPath (argument) ? hostPath (argument) : argument);

        auto commandLine = quotedArgument (shell);

        for (const auto& argument : hostArguments)
            commandLine << " " << quotedArgument (argument);

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION info {};
        // CreateProcessW may write into the command line, so it gets a buffer of its own that can
        // be changed.
        std::wstring line (commandLine.toWideCharPointer());

        started = ::CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                    nullptr, nullptr, &startup, &info)
                  != FALSE;

        // No handle is kept: from here on the server is followed and ended through the files
        // alone.
        if (info.hProcess != nullptr)
            ::CloseHandle (info.hProcess);

        if (info.hThread != nullptr)
            ::CloseHandle (info.hThread);

        return started;
    }

    juce::String readFirstLine (int timeoutMs)
    {
        juce::String text;
        pollUntil ([&] {
            // The end mark is looked up before the output is read. In the other order, a line
            // printed between the two steps just before the end would be missed.
            const auto ended = endedFile().exists();
            text = outputFile().loadFileAsString();
            return ended || text.containsChar ('\n');
        }, timeoutMs);

        return text.containsChar ('\n') ? text.upToFirstOccurrenceOf ("\n", false, false) : juce::String();
    }

    void stop()
    {
        if (started)
        {
            stopFile().create();

            // The folder may go only after this wait, because the script still looks for the stop
            // file and writes its end mark there.
            pollUntil ([this] { return endedFile().exists(); }, 5000);
        }

        started = false;
        folder.deleteRecursively();
    }
};

#else

//==============================================================================
struct ServerProcess::Impl
{
    juce::ChildProcess child;
    bool started = false;

    bool start (const juce::StringArray& arguments)
    {
        started = child.start (arguments, juce::ChildProcess::wantStdOut);
        return started;
    }

    juce::String readFirstLine (int timeoutMs)
    {
        // Reading blocks, so it runs on a thread of its own while this one watches the time.
        // Taking one byte at a time lets the loop stop right at the line end.
        auto pendingLine = std::async (std::launch::async, [this] {
            std::string line;
            char c = 0;

            while (child.readProcessOutput (&c, 1) == 1 && c != '\n')
                line += c;

            return juce::String::fromUTF8 (line.c_str());
        });

        if (pendingLine.wait_for (std::chrono::milliseconds (stretched (timeoutMs))) != std::future_status::ready)
        {
            stop(); // the reader sees the end of the pipe once the process is gone
            // The reader uses child through this, so it must have finished before the caller can
            // start again or destroy the object.
            pendingLine.wait();
            return {};
        }

        return pendingLine.get();
    }

    void stop()
    {
        if (started)
        {
            child.kill();
            child.waitForProcessToFinish (stretched (5000));
        }

        started = false;
    }
};

#endif

//==============================================================================
ServerProcess::ServerProcess() : impl (std::make_unique<Impl>()) {}
ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start (const juce::StringArray& arguments) { return impl->start (arguments); }
juce::String ServerProcess::readFirstLine (int timeoutMs) { return impl->readFirstLine (timeoutMs); }
void ServerProcess::stop() { impl->stop(); }

} // namespace pellory
