#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/CliTerminal.h"
#include "controller/Controller.h"
#include "text/Language.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

namespace
{
/** The core logs each job's outcome; a command line keeps its streams for its own lines. */
class QuietLogger final : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

int main (int argc, char** argv)
{
    using namespace pellory;
    using namespace pellory::cli;

    juce::StringArray args;

#if JUCE_WINDOWS
    // The narrow arguments are in the ANSI code page: an address or id beyond it would be lost.
    juce::ignoreUnused (argc, argv);
    int count = 0;

    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));

        ::LocalFree (wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
#endif

    Arguments arguments;
    juce::String error;

    if (! parseArguments (args, arguments, error))
    {
        writeErr ("pellory-cli: " + error + "\nRun \"pellory-cli --help\" for the commands.\n");
        return exitUsage;
    }

    if (arguments.command == "help")
    {
        writeOut (usageText());
        return exitDone;
    }

    enableTerminalSequences();
    installInterruptHandler();

    // English only: the string table's English column.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (1), false));

    // The message manager the Controller's timer and change checks need; no window is opened.
    const juce::ScopedJuceInitialiser_GUI messageManager;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    auto settings = ControllerSettings::fromEnvironment();
    settings.logFile = juce::File(); // the hub's log stays the hub's

    int code = exitFailed;
    {
        Controller controller (settings);
        code = runCommand (controller, arguments);
    }

    juce::Logger::setCurrentLogger (nullptr);
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    return code;
}
