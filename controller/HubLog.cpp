#include "controller/HubLog.h"

namespace pellory
{
HubLog::HubLog (const juce::File& file)
    : juce::FileLogger (file, "Pellory " PELLORY_VERSION, keptFromEarlierRuns)
{
}

void HubLog::logMessage (const juce::String& message)
{
    // Paths and names from the catalogue end up in job texts: none may forge a line.
    const auto line = escapeForLog (message);
    const auto size = (juce::int64) line.getNumBytesAsUTF8() + 2;

    if (written.fetch_add (size) + size <= maxBytesPerRun)
        juce::FileLogger::logMessage (juce::Time::getCurrentTime().toISO8601 (true) + " " + line);
}

} // namespace pellory
