#include "controller/Controller.h"
#include "controller/Readers.h"
#include "controller/SystemOpener.h"
#include "installer/AtomicFile.h"

namespace pellory
{
Controller::Controller() : Controller (ControllerSettings::fromEnvironment()) {}

Controller::Controller (const ControllerSettings& settings)
    : log (settings.logFile != juce::File() ? std::make_unique<HubLog> (settings.logFile) : nullptr),
      api (settings.baseUrl, settings.transport), // empty: the default transport, which stop() interrupts
      installer (settings.folders),
      cacheFile (settings.hubFolder.getChildFile ("catalog.cache.json")),
      refreshPeriodMs (settings.refreshPeriodMs),
      offlineRetryMs (settings.offlineRetryMs),
      awayRefreshMs (settings.awayRefreshMs),
      catalogueMaxAgeMs (settings.catalogueMaxAgeMs),
      revealFile (settings.revealFile ? settings.revealFile
                                      : [] (const juce::File& f) { SystemOpener::reveal (f); })
{
    if (log != nullptr)
        juce::Logger::setCurrentLogger (log.get());

    std::vector<int> pauses;

    for (const auto ms : Installer::defaultRetryPauses())
        pauses.push_back (juce::roundToInt (ms * settings.downloadRetryPauseScale));

    installer.setRetryPauses (std::move (pauses));

    // Before the first screen: every product is wholly its old or its new version again.
    for (const auto& problem : installer.recover())
        jobs[problem.productId].message = problem.text;

    loadCachedCatalogue();
    lookAtInstallFolders();
    startTimer (restCheckMs);
}

Controller::~Controller()
{
    stopTimer();
    cancelPendingUpdate();

    // Every exchange under way ends at once, every job's phase looks at its flag at least
    // every few hundred milliseconds, and nothing new starts.
    api.stop();
    installer.keepPartsWhenStopped(); // a download cut by quitting continues at the next start

    {
        const juce::ScopedLock sl (stateLock);

        for (auto& entry : cancelFlags)
            if (entry.second != nullptr)
                entry.second->store (true);
    }

    // Then every task is waited for, however long it takes: a pool that gives up kills the
    // thread, in the middle of a write or with a lock held. Queued tasks that have not started
    // are dropped.
    const auto start = juce::Time::getMillisecondCounter();

    for (auto* p : { &pool, &jobPool })
        if (! p->removeAllJobs (true, slowQuitMs))
        {
            juce::Logger::writeToLog ("quit: waiting for tasks still running after "
                                      + juce::String (juce::Time::getMillisecondCounter() - start) + " ms");
            p->removeAllJobs (true, -1);
        }

    if (log != nullptr && juce::Logger::getCurrentLogger() == log.get())
        juce::Logger::setCurrentLogger (nullptr);
}

void Controller::timerCallback()
{
    lookAtInstallFolders();
    checkForChanges();
    checkSchedule();
}

void Controller::lookAtInstallFolders()
{
    // The message thread never reads the file system: the folders are looked at on the pool,
    // one look at a time, and a change is published like any other.
    if (api.isStopping() || folderLookQueued.exchange (true))
        return;

    pool.addJob ([this] {
        juce::StringArray existing;

        for (const auto& folder : installer.getTargetFolders())
            if (folder.isDirectory())
                existing.add (folder.getFullPathName());

        bool changed = false;
        {
            const juce::ScopedLock sl (stateLock);
            changed = existing != existingInstallFolders;

            if (changed)
                existingInstallFolders = std::move (existing);
        }

        folderLookQueued = false;

        if (changed)
            stateMayHaveChanged();

        lookAtKeptParts();
    });
}

std::map<juce::String, juce::String> Controller::offeredVersions (bool withRunningJobs) const
{
    std::map<juce::String, juce::String> offered;
    const juce::ScopedLock sl (stateLock);

    for (const auto& p : products)
        if (p.availableHere)
            if (const auto job = jobs.find (p.id); withRunningJobs || job == jobs.end() || ! job->second.running)
                offered[p.id] = p.version;

    return offered;
}

void Controller::lookAtKeptParts()
{
    auto found = installer.findKeptParts ([this] { return offeredVersions (false); });
    bool changed = false;
    {
        const juce::ScopedLock sl (stateLock);
        changed = found != keptDownloads;

        if (changed)
            keptDownloads = std::move (found);
    }

    if (changed)
        stateMayHaveChanged();
}

std::optional<KeptDownload> Controller::getKeptDownload (const juce::String& productId) const
{
    const juce::ScopedLock sl (stateLock);

    if (const auto job = jobs.find (productId); job != jobs.end() && job->second.running)
        return std::nullopt;

    if (const auto it = keptDownloads.find (productId); it != keptDownloads.end())
        return it->second;

    return std::nullopt;
}

juce::StringArray Controller::getExistingInstallFolders() const
{
    const juce::ScopedLock sl (stateLock);
    return existingInstallFolders;
}

void Controller::handleAsyncUpdate()
{
    checkForChanges();
}

void Controller::checkForChanges()
{
    // An idle hub must cost nothing: the interface rebuilds only when what it draws has changed.
    const auto fingerprint = stateFingerprint();

    if (fingerprint != lastFingerprint)
    {
        lastFingerprint = fingerprint;
        ++stateVersion;
        sendChangeMessage();
    }

    // Progress is polled rather than pushed, so a download never floods the message thread.
    const auto period = busyCount.load() > 0 ? busyCheckMs : restCheckMs;

    if (getTimerInterval() != period)
        startTimer (period);
}

juce::uint64 Controller::stateFingerprint() const
{
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 value) { h = (h ^ value) * 1099511628211ull; };
    const auto mixText = [&mix] (const juce::String& text) { mix ((juce::uint64) text.hash()); };

    mix (signedIn.load() ? 1 : 2);
    mix (offline.load() ? 3 : 4);
    mix (accountCreated.load() ? 5 : 6);
    mix ((juce::uint64) busyCount.load());
    mix (catalogueGeneration.load());
    mix (newsGeneration.load());

    // Another hub may record or remove products at any time.
    mix (fileStamp (installer.registryFile));
    const auto seen = getNewsSeenFile();
    mix ((juce::uint64) seen.getLastModificationTime().toMilliseconds());

    const juce::ScopedLock sl (stateLock);
    mixText (statusMessage);
    mixText (accountEmail);
    mixText (rememberedEmail);
    mixText (existingInstallFolders.joinIntoString ("\n"));

    for (const auto& [id, kept] : keptDownloads)
    {
        mixText (id);
        mix ((juce::uint64) kept.bytes);
        mix ((juce::uint64) kept.size);
    }

    for (const auto& [id, job] : jobs)
    {
        mixText (id);
        mixText (job.status);
        mixText (job.message);
        mix (job.running ? 7 : 8);
        mix ((juce::uint64) juce::roundToInt (job.progress * 1000.0));
    }

    // The speed falls in a stall, with no progress to say so.
    const auto now = nowSeconds();

    for (const auto& [id, clock] : downloadClocks)
        mix ((juce::uint64) juce::roundToInt (clock.meter.bytesPerSecond (now) / 1000.0));

    return h;
}

void Controller::runAsync (std::function<void()> task)
{
    queueOn (pool, std::move (task));
}

void Controller::runJobAsync (std::function<void()> task)
{
    queueOn (jobPool, std::move (task));
}

void Controller::queueOn (juce::ThreadPool& target, std::function<void()> task)
{
    if (api.isStopping())
        return;

    ++busyCount;
    stateMayHaveChanged();

    target.addJob ([this, task = std::move (task)] {
        task();
        --busyCount;
        stateMayHaveChanged();
    });
}

juce::String Controller::getStatusMessage() const
{
    const juce::ScopedLock sl (stateLock);
    return statusMessage;
}

void Controller::setStatusMessage (const juce::String& text)
{
    {
        const juce::ScopedLock sl (stateLock);
        statusMessage = text;
    }

    stateMayHaveChanged();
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
    auto parsed = readCatalogueCache (cacheFile);

    const juce::ScopedLock sl (stateLock);
    products.swapWith (parsed);
    ++catalogueGeneration;
}

} // namespace pellory
