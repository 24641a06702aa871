#pragma once

#include <juce_core/juce_core.h>

namespace pellory::cli
{
/** What the command line asked for. */
struct Arguments
{
    juce::String command; // sign-in, sign-out, whoami, list, install, update, uninstall, verify, repair, help
    juce::StringArray ids;
    juce::String email;
    juce::String filter; // list: "installed", "updates", "available" or empty
    bool json = false, all = false, passwordStdin = false;
};

/** Parses argv[1..]; on a usage error returns false with the reason in error. */
bool parseArguments (const juce::StringArray& args, Arguments& out, juce::String& error);

/** The candidate closest to the text (edit distance, ignoring case); empty when none is
    close enough to be a likely typo. */
juce::String closestMatch (const juce::String& text, const juce::StringArray& candidates);

/** The --help text. */
juce::String usageText();

enum ExitCode
{
    exitDone = 0,
    exitFailed = 1,
    exitUsage = 2,
    exitNotSignedIn = 3,
    exitNoConnection = 4,
    exitCancelled = 130
};

} // namespace pellory::cli
