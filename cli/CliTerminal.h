#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory::cli
{
/** True when standard error is a terminal (progress bars are drawn there). */
bool standardErrorIsTerminal();

/** Lets the terminal understand the cursor sequences the bars use (Windows consoles). */
void enableTerminalSequences();

/** Ctrl+C (SIGINT, or the console's Ctrl+C / Ctrl+Break) only raises a flag. */
void installInterruptHandler();
bool wasInterrupted();

/** The first line of standard input, only its line end ("\n" or "\r\n") removed; without
    echo when standard input is a terminal. Nothing when the input ended first, was cut by
    Ctrl+C, or the line is longer than maxBytes. */
std::optional<juce::String> readSecretLine (int maxBytes = 4096);

/** Writes UTF-8 text to standard output or standard error and flushes it. */
void writeOut (const juce::String& text);
void writeErr (const juce::String& text);

} // namespace pellory::cli
