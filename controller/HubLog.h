#pragma once

#include "model/LogText.h"
#include <juce_core/juce_core.h>
#include <atomic>

namespace pellory
{
/** The hub's own log file, for a customer to send to support: failed requests, downloads and
    install steps with their cause. Callers write through juce::Logger::writeToLog and never
    pass a token, a password, an e-mail address or a request body.

    Kept small: at start only the newest part of an older log stays, and one run writes at most
    maxBytesPerRun; a log that cannot be written costs the hub nothing. */
class HubLog : public juce::FileLogger
{
public:
    explicit HubLog (const juce::File& file);

    void logMessage (const juce::String& message) override;

    static constexpr juce::int64 keptFromEarlierRuns = 256 * 1024;
    static constexpr juce::int64 maxBytesPerRun = 1024 * 1024;

private:
    std::atomic<juce::int64> written { 0 };
};

} // namespace pellory
