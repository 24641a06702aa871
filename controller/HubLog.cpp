#include "controller/HubLog.h"

namespace pellory
{
HubLog::HubLog (const juce::File& file)
    : juce::FileLogger (file, "Pellory " PELLORY_VERSION, keptFromEarlierRuns)
{
}

void HubLog::logMessage (const juce::String& message)
{
    const auto size = (juce::int64) message.getNumBytesAsUTF8() + 2;

    if (written.fetch_add (size) + size <= maxBytesPerRun)
        juce::FileLogger::logMessage (juce::Time::getCurrentTime().toISO8601 (true) + " " + message);
}

} // namespace pellory
