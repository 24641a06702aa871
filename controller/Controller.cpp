#include "controller/Controller.h"
#include "controller/SystemOpener.h"

namespace pellory
{
Controller::Controller() : Controller (ControllerSettings::fromEnvironment()) {}

Controller::Controller (const ControllerSettings& settings)
    : api (settings.baseUrl, settings.transport ? settings.transport : ApiClient::makeDefaultTransport()),
      installer (settings.folders),
      cacheFile (settings.hubFolder.getChildFile ("catalog.cache.json")),
      revealFile (settings.revealFile ? settings.revealFile
                                      : [] (const juce::File& f) { SystemOpener::reveal (f); })
{
    loadCachedCatalogue();
    startTimerHz (4);
}

Controller::~Controller()
{
    stopTimer();

    {
        const juce::ScopedLock sl (stateLock);

        for (auto& entry : cancelFlags)
            if (entry.second != nullptr)
                entry.second->store (true);
    }

    pool.removeAllJobs (true, 20000);
}

void Controller::timerCallback()
{
    sendChangeMessage();
}

void Controller::runAsync (std::function<void()> task)
{
    ++busyCount;

    pool.addJob ([this, task = std::move (task)]
    {
        task();
        --busyCount;
    });
}

juce::String Controller::getStatusMessage() const
{
    const juce::ScopedLock sl (stateLock);
    return statusMessage;
}

void Controller::setStatusMessage (const juce::String& text)
{
    const juce::ScopedLock sl (stateLock);
    statusMessage = text;
}

juce::String Controller::getAccountEmail() const
{
    const juce::ScopedLock sl (stateLock);
    return accountEmail;
}

juce::Array<Product> Controller::getProducts() const
{
    const juce::ScopedLock sl (stateLock);
    return products;
}

juce::Array<NewsItem> Controller::getNews() const
{
    const juce::ScopedLock sl (stateLock);
    return news;
}

void Controller::loadCachedCatalogue()
{
    auto parsed = parseCatalogue (juce::JSON::parse (cacheFile.loadFileAsString())["products"]);

    const juce::ScopedLock sl (stateLock);
    products.swapWith (parsed);
}

} // namespace pellory
