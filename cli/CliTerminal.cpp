/*
 * Connects the command line to its terminal: text goes out as UTF-8 bytes, Ctrl+C becomes a flag,
 * and one line can be read with the echo off. The interrupt handler shares only that flag with the
 * other functions, and readSecretLine looks at it once its loop has ended. The handler has to be
 * installed before that read, or Ctrl+C would end the process with the echo still off.
 */
#include "cli/CliTerminal.h"
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace pellory::cli
{
namespace
{
std::atomic<bool> interrupted { false };

#if JUCE_WINDOWS
BOOL WINAPI onConsoleControl (DWORD type)
{
    // Other events, such as closing the console, pass to the next handler.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;

    interrupted = true;
    // TRUE marks the event as handled, so the default handler doesn't end the process.
    return TRUE;
}
#else
void onInterrupt (int)
{
    interrupted = true;
}
#endif

void writeTo (std::FILE* stream, const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    std::fwrite (bytes, 1, text.getNumBytesAsUTF8(), stream);
    std::fflush (stream);
}
} // namespace

bool standardErrorIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
#else
    return ::isatty (STDERR_FILENO) != 0;
#endif
}

void enableTerminalSequences()
{
#if JUCE_WINDOWS
    const auto handle = ::GetStdHandle (STD_ERROR_HANDLE);
    DWORD mode = 0;

    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode (handle, &mode))
        ::SetConsoleMode (handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);

    ::SetConsoleOutputCP (CP_UTF8);
    ::SetConsoleCP (CP_UTF8);
#endif
}

void installInterruptHandler()
{
#if JUCE_WINDOWS
    ::SetConsoleCtrlHandler (onConsoleControl, TRUE);
#else
    // No SA_RESTART: a read of the password returns at once when Ctrl+C comes.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGINT, &action, nullptr);
#endif
}

bool wasInterrupted()
{
    return interrupted.load();
}

std::optional<juce::String> readSecretLine (int maxBytes)
{
#if JUCE_WINDOWS
    const auto input = ::GetStdHandle (STD_INPUT_HANDLE);
    DWORD oldMode = 0;
    // False for a pipe or a file, where GetConsoleMode fails: no mode is changed or restored then.
    const bool console = input != INVALID_HANDLE_VALUE && ::GetConsoleMode (input, &oldMode);

    if (console)
        ::SetConsoleMode (input, oldMode & ~(DWORD) ENABLE_ECHO_INPUT);
#else
    termios oldMode {};
    const bool console = ::isatty (STDIN_FILENO) != 0 && ::tcgetattr (STDIN_FILENO, &oldMode) == 0;

    if (console)
    {
        // A copy, because oldMode is needed unchanged to bring the echo back.
        auto quiet = oldMode;
        quiet.c_lflag &= ~(tcflag_t) ECHO;
        ::tcsetattr (STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif

    std::string line;
    bool complete = false;

    for (;;)
    {
        const int c = std::getc (stdin);

        // A read cut short by a signal also gives EOF, so the flag is what tells the two apart
        // below.
        if (c == EOF)
            break;

        if (c == '\n')
        {
            complete = true;
            break;
        }

        line.push_back ((char) c);

        // A line of exactly maxBytes bytes passes, a "\r" included; with 4096, the 4097th byte
        // ends the loop.
        if ((int) line.size() > maxBytes)
            break;
    }

#if JUCE_WINDOWS
    if (console)
        ::SetConsoleMode (input, oldMode);
#else
    if (console)
        ::tcsetattr (STDIN_FILENO, TCSAFLUSH, &oldMode);
#endif

    // The Enter key wasn't echoed either, so the cursor is still on the prompt's line.
    if (console)
        writeErr ("\n");

    // Input without a line end counts if it holds bytes: "abc" then EOF gives "abc", while a lone
    // "\n" gives an empty string.
    if (wasInterrupted() || (int) line.size() > maxBytes || (! complete && line.empty()))
        return std::nullopt;

    // Only the line end goes: spaces at either end belong to the password.
    if (complete && ! line.empty() && line.back() == '\r')
        line.pop_back();

    return juce::String::fromUTF8 (line.data(), (int) line.size());
}

void writeOut (const juce::String& text)
{
    writeTo (stdout, text);
}

void writeErr (const juce::String& text)
{
    writeTo (stderr, text);
}

} // namespace pellory::cli
