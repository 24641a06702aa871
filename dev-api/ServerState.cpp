/*
 * Ties the server's parts together at start, at a reset and for timed waits. loadData() has to run
 * before buildArchives(), which walks the loaded catalogue. The change times are atomics, stamped
 * at construction and again at each reset.
 */
#include "dev-api/ServerState.h"
#include <algorithm>
#include <thread>

namespace pellory
{
ServerState::ServerState (int tokenLifetimeSeconds, const juce::File& workFolder)
    : tokens (tokenLifetimeSeconds),
      archives (workFolder)
{
    markChanged (catalogueChangedAt);
    markChanged (newsChangedAt);
}

void ServerState::markChanged (std::atomic<juce::int64>& changedAt)
{
    const auto now = juce::Time::currentTimeMillis() / 1000;
    auto previous = changedAt.load();

    // With a previous stamp of 100 and a clock still at 100, the new one is 101. A failed exchange
    // reloads previous, so callers racing on the same stamp each move it on.
    while (! changedAt.compare_exchange_weak (previous, std::max (now, previous + 1)))
    {
    }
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
    // The archives are not reset; they stay as built.
    accounts.reset();
    loginThrottle.reset();
    tokens.reset();
    catalogue.reset();
    news.reset();
    faults.clear();
    requestLog.clear();
    // The stamps go forward here as well, so that a client holding an older date sees the restored
    // lists as changed.
    markChanged (catalogueChangedAt);
    markChanged (newsChangedAt);
}

void ServerState::pause (int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    // Sleeping in slices of 10 ms at most lets a stop be noticed soon.
    while (! stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (10, milliseconds)));
}

} // namespace pellory
