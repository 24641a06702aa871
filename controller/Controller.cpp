#include "controller/Controller.h"
#include "server/Readers.h"
#include "controller/SystemOpener.h"
#include "installer/AtomicFile.h"
#include <algorithm>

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
    // Before the first screen, like the recovery: the first state knows the files. The look
    // at every installed file waits for the state thread, which follows at once.
    lookAtHubFiles (false);
    installState (makeState(), 0);
    lookAtInstallFolders();
    requestStateBuild();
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

    for (auto* p : { &pool, &jobPool, &statePool })
        if (! p->removeAllJobs (true, slowQuitMs))
        {
            juce::Logger::writeToLog ("quit: waiting for tasks still running after "
                                      + juce::String (juce::Time::getMillisecondCounter() - start) + " ms");
            p->removeAllJobs (true, -1);
        }

    cancelPendingUpdate(); // a state built meanwhile is never installed
    deleteSignedOutSecrets(); // a sign-out whose task was dropped

    if (log != nullptr && juce::Logger::getCurrentLogger() == log.get())
        juce::Logger::setCurrentLogger (nullptr);
}

void Controller::timerCallback()
{
    lookAtInstallFolders();
    requestStateBuild(); // another hub may have written installed.json or news.seen; progress moves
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

    for (const auto& p : *products)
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

void Controller::stateMayHaveChanged()
{
    // A change made on the message thread shows at once: what the user did answers without a
    // round trip through the state thread.
    if (juce::MessageManager::existsAndIsCurrentThread() && published != nullptr)
    {
        const auto request = ++stateRequests;
        installState (makeState(), request);
    }
    else
    {
        ++stateRequests;
    }

    requestStateBuild();
}

void Controller::requestStateBuild()
{
    if (api.isStopping() || stateBuildQueued.exchange (true))
        return;

    statePool.addJob ([this] {
        // Cleared first: a change asked for during this build queues the next one.
        stateBuildQueued = false;
        buildState();
    });
}

void Controller::buildState()
{
    // The request number is read before anything else, so the state holds at least that change.
    const auto request = stateRequests.load();
    lookAtHubFiles();
    auto state = makeState();

    // An idle hub must cost nothing: the message thread hears of a state only when it differs.
    if (state->fingerprint == currentFingerprint.load())
    {
        juce::uint64 settled = settledRequest.load();
        while (settled < request && ! settledRequest.compare_exchange_weak (settled, request))
        {
        }
        return;
    }

    {
        const std::lock_guard<std::mutex> l (pendingLock);
        pending = std::move (state);
        pendingRequest = request;
    }

    triggerAsyncUpdate();
}

void Controller::lookAtHubFiles (bool withHealth)
{
    // Stamps are cheap; the registry and the marker are read only when theirs moved. The disk
    // is looked at when the registry moved, the catalogue was read again, or a job ended.
    const auto seenFile = getNewsSeenFile();
    const auto registryNow = fileStamp (installer.registryFile);
    const auto seenNow = fileStamp (seenFile);
    const auto catalogueNow = catalogueGeneration.load();
    bool lookAtDisk = false;
    {
        const std::lock_guard<std::mutex> l (filesLock);
        lookAtDisk = withHealth
                     && (! filesKnown || registryNow != registryStamp || catalogueNow != healthCatalogue
                         || healthLookWanted.load());

        if (filesKnown && registryNow == registryStamp && seenNow == seenStamp && ! lookAtDisk)
            return;
    }

    if (lookAtDisk)
        healthLookWanted = false; // cleared first: a job ending during the look asks again

    auto installed = std::make_shared<const std::map<juce::String, juce::String>> (installer.getInstalledVersions());
    const auto marker = readNewsSeenMarker (seenFile);
    std::optional<std::map<juce::String, ProductHealth>> health;

    if (lookAtDisk)
        health = installer.checkInstalledProducts();

    const std::lock_guard<std::mutex> l (filesLock);
    filesKnown = true;
    registryStamp = registryNow;
    seenStamp = seenNow;
    installedVersions = std::move (installed);
    seenMarker = marker;

    if (health.has_value())
    {
        quickHealth = std::move (*health);
        healthCatalogue = catalogueNow;
    }
}

std::map<juce::String, ProductHealth> Controller::damagedNow() const
{
    // Called with filesLock and stateLock held. A deep look counts only for the version it
    // hashed; the quick look is of the registry as last read.
    std::map<juce::String, ProductHealth> damaged;

    for (const auto& [id, version] : *installedVersions)
    {
        ProductHealth health;

        if (const auto quick = quickHealth.find (id); quick != quickHealth.end())
            health = quick->second;

        if (const auto deep = deepLooks.find (id); deep != deepLooks.end() && deep->second.version == version)
        {
            health.missingItems = juce::jmax (health.missingItems, deep->second.health.missingItems);
            health.missingFiles = juce::jmax (health.missingFiles, deep->second.health.missingFiles);
            health.changedFiles = juce::jmax (health.changedFiles, deep->second.health.changedFiles);
        }

        if (health.isDamaged())
            damaged[id] = health;
    }

    return damaged;
}

std::shared_ptr<HubState> Controller::makeState() const
{
    auto state = std::make_shared<HubState>();
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 value) { h = (h ^ value) * 1099511628211ull; };
    const auto mixText = [&mix] (const juce::String& text) { mix ((juce::uint64) text.hash()); };

    state->signedIn = signedIn.load();
    state->offline = offline.load();
    state->busyCount = busyCount.load();
    mix (state->signedIn ? 1 : 2);
    mix (state->offline ? 3 : 4);
    mix (accountCreated.load() ? 5 : 6);
    mix ((juce::uint64) state->busyCount);
    mix (catalogueGeneration.load());
    mix (newsGeneration.load());

    juce::int64 marker = 0;
    {
        const std::lock_guard<std::mutex> l (filesLock);
        state->installed = installedVersions;
        marker = seenMarker;
        mix (registryStamp);
        mix (seenStamp);
        mix ((juce::uint64) marker);
    }

    const juce::ScopedLock sl (stateLock);
    {
        const std::lock_guard<std::mutex> l (filesLock);
        state->damaged = damagedNow();
    }

    for (const auto& [id, health] : state->damaged)
    {
        mixText (id);
        mix ((juce::uint64) health.missingItems);
        mix ((juce::uint64) health.missingFiles);
        mix ((juce::uint64) health.changedFiles);
    }

    state->catalogue = products;
    state->catalogueGeneration = catalogueGeneration.load();
    state->news = news;
    state->unseenNews = ! news->isEmpty() && marker < news->getReference (0).createdAt;
    state->accountEmail = accountEmail;
    state->statusMessage = statusMessage;
    state->installFolders = existingInstallFolders;
    state->jobs = jobs;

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

    // The speed falls in a stall, with no progress to say so: taken as of now.
    const auto now = nowSeconds();

    for (const auto& [id, clock] : downloadClocks)
    {
        const auto speed = clock.meter.bytesPerSecond (now);
        mix ((juce::uint64) juce::roundToInt (speed / 1000.0));

        if (auto job = state->jobs.find (id); job != state->jobs.end())
        {
            job->second.bytesPerSecond = speed;
            job->second.downloadSeconds = now - clock.startedAt;
        }
    }

    state->keptDownloads = keptDownloads;
    state->fingerprint = h;
    return state;
}

void Controller::handleAsyncUpdate()
{
    std::shared_ptr<const HubState> state;
    juce::uint64 request = 0;
    {
        const std::lock_guard<std::mutex> l (pendingLock);
        state = std::move (pending);
        request = pendingRequest;
    }

    if (state != nullptr)
        installState (std::move (state), request);
}

void Controller::installState (std::shared_ptr<const HubState> state, juce::uint64 request)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A build that began before a change published here since is older than what shows; the
    // build that change asked for follows.
    if (published != nullptr && request < currentRequest)
        return;

    juce::uint64 settled = settledRequest.load();
    while (settled < request && ! settledRequest.compare_exchange_weak (settled, request))
    {
    }

    currentRequest = request;
    const bool changed = published == nullptr || state->fingerprint != published->fingerprint;
    published = std::move (state);
    currentFingerprint = published->fingerprint;

    if (changed)
    {
        ++stateVersion;
        sendChangeMessage();
    }

    adjustCheckInterval();
}

std::shared_ptr<const HubState> Controller::getState() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return published;
}

void Controller::adjustCheckInterval()
{
    // Progress is polled rather than pushed, so a download never floods the message thread.
    const auto period = busyCount.load() > 0 ? busyCheckMs : restCheckMs;

    if (getTimerInterval() != period)
        startTimer (period);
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
    return *products;
}

juce::Array<NewsItem> Controller::getNews() const
{
    const juce::ScopedLock sl (stateLock);
    return *news;
}

void Controller::loadCachedCatalogue()
{
    auto parsed = std::make_shared<const juce::Array<Product>> (readCatalogueCache (cacheFile));

    const juce::ScopedLock sl (stateLock);
    products = std::move (parsed);
    ++catalogueGeneration;
}

} // namespace pellory
