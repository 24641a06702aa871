#include "dev-api/ServerState.h"
#include <thread>

namespace pellory
{
ServerState::ServerState (int tokenLifetimeSeconds, const juce::File& workFolder)
    : tokens (tokenLifetimeSeconds),
      archives (workFolder)
{
}

bool ServerState::loadData (const juce::File& dataFolder, juce::String& errorOut)
{
    return catalogue.load (dataFolder.getChildFile ("catalogue.json"), errorOut)
           && news.load (dataFolder.getChildFile ("news.json"), errorOut);
}

void ServerState::buildArchives()
{
    for (const auto& product : catalogue.all())
        if (const auto* platforms = product["platforms"].getArray())
            for (const auto& platform : *platforms)
                if (Catalogue::isSafeName (platform.toString()))
                    archives.provide (product, platform.toString());
}

void ServerState::reset()
{
    accounts.reset();
    loginThrottle.reset();
    tokens.reset();
    catalogue.reset();
    news.reset();
    faults.clear();
    requestLog.clear();
}

void ServerState::pause (int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (! stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (10, milliseconds)));
}

} // namespace pellory
