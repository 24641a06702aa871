/*
 * Reads the command line from left to right into the options and stops at the first argument it
 * cannot accept. --parent-watch stands alone, while the other names take the next argument as
 * their value, and a repeated option overwrites the earlier one. Options read before a failure
 * keep their new values, so the struct is complete only when parse() returns true.
 */
#include "dev-api/ServerOptions.h"

namespace pellory
{
namespace
{
bool readInteger (const juce::String& text, int minimum, int maximum, int& result)
{
    // At most nine digits (999999999) fit an int, so the conversion below cannot overflow. Signs
    // and blanks are refused, and result is left alone on failure.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9)
        return false;

    const auto value = text.getIntValue();

    if (value < minimum || value > maximum)
        return false;

    result = value;
    return true;
}
} // namespace

bool ServerOptions::parse (const juce::StringArray& arguments, juce::String& errorOut)
{
    dataFolder = juce::File (PELLORY_DEV_API_DATA);

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& name = arguments[i];

        if (name == "--parent-watch")
        {
            watchParent = true;
            continue;
        }

        // The name is checked before its value, so an unknown last argument is reported as unknown
        // and not as lacking a value.
        if (! juce::StringArray { "--port", "--data", "--token-lifetime", "--work", "--rate-kib-s" }.contains (name))
        {
            errorOut = "unknown argument: " + name;
            return false;
        }

        if (i + 1 >= arguments.size())
        {
            errorOut = name + " needs a value";
            return false;
        }

        // Moves past the value so that the loop does not take it for a name.
        const auto value = arguments[++i];

        if (name == "--port")
        {
            if (! readInteger (value, 0, 65535, port))
            {
                errorOut = "--port takes a number from 0 to 65535";
                return false;
            }
        }
        else if (name == "--token-lifetime")
        {
            if (! readInteger (value, 1, 365 * 24 * 3600, tokenLifetimeSeconds))
            {
                errorOut = "--token-lifetime takes a number of seconds above 0";
                return false;
            }
        }
        else if (name == "--rate-kib-s")
        {
            if (! readInteger (value, 0, 10000000, archiveRateKibS))
            {
                errorOut = "--rate-kib-s takes a number of KiB a second (0: no cap)";
                return false;
            }
        }
        else
        {
            // A relative path is resolved against the current directory; an absolute one stands as
            // given.
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            (name == "--data" ? dataFolder : workFolder) = folder;
        }
    }

    return true;
}

juce::String ServerOptions::usage()
{
    return "usage: pellory-dev-api [--port N] [--data DIR] [--token-lifetime SECONDS] [--work DIR] [--rate-kib-s N] [--parent-watch]";
}

} // namespace pellory
