#pragma once

#include "controller/ControllerSettings.h"
#include "controller/HubLog.h"
#include "model/Job.h"
#include "model/NewsItem.h"
#include "model/Product.h"
#include "model/SpeedMeter.h"
#include "installer/Installer.h"
#include "server/ApiClient.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pellory
{
/** Owns the application state and runs all slow work on its pool. Tasks never call the
    interface: they write state here and ask for a check on the message thread, which
    broadcasts a change if anything shown differs; the interface then reads it again. A timer
    checks too, for what other processes write (installed.json, news.seen) and for job
    progress: 4 Hz while work runs, once a second at rest. Public operations are for the
    message thread. */
class Controller : public juce::ChangeBroadcaster,
                   private juce::Timer,
                   private juce::AsyncUpdater
{
public:
    Controller();
    explicit Controller (const ControllerSettings& settings);
    ~Controller() override;

    // State and status line
    bool isSignedIn() const noexcept { return signedIn.load(); }
    bool isOffline() const noexcept { return offline.load(); }
    int getBusyCount() const noexcept { return busyCount.load(); }
    bool takeAccountCreated() noexcept { return accountCreated.exchange (false); }
    juce::String getStatusMessage() const;
    void setStatusMessage (const juce::String& text);
    juce::String getAccountEmail() const;

    /** The e-mail of a stored session that could not be resumed, once; then empty. */
    juce::String takeRememberedEmail();
    juce::Array<Product> getProducts() const;
    juce::Array<NewsItem> getNews() const;

    // Session and account
    void restoreSession();
    void signIn (const juce::String& email, const juce::String& password);
    void signOut();
    void signUp (const juce::String& email, const juce::String& password, bool newsletter);
    void forgotPassword (const juce::String& email);

    // News
    bool hasUnseenNews() const;
    void markNewsSeen();

    // Install jobs
    void install (const Product& product);
    void uninstall (const Product& product);
    void cancelJob (const juce::String& productId);
    void showInFolder (const juce::String& productId);
    Job getJob (const juce::String& productId) const;
    bool hasRunningJobs() const;
    InstallState getInstallState (const Product& product) const;
    juce::String getInstalledVersion (const juce::String& productId) const;

    /** Every installed product's version (id -> version), read at once: for the whole catalogue. */
    std::map<juce::String, juce::String> getInstalledVersions() const;

    /** The state of a product whose installed version (empty: none) is already known. */
    static InstallState installStateOf (const Product& product, const juce::String& installedVersion);

    /** The download cut before its end that the product's next install at its catalogue
        version continues, as last looked at on the pool (at each check); none while a job runs
        on the product. */
    std::optional<KeptDownload> getKeptDownload (const juce::String& productId) const;

    /** The install folders that exist, as last looked at on the pool (at each check). */
    juce::StringArray getExistingInstallFolders() const;

    const Installer& getInstaller() const noexcept { return installer; }
    const ApiClient& getApi() const noexcept { return api; }
    juce::File getCacheFile() const { return cacheFile; }
    juce::File getNewsSeenFile() const { return cacheFile.getSiblingFile ("news.seen"); }

    /** Moves whenever something the interface shows has changed (session, status, catalogue,
        news, a job, installed.json); the change broadcast goes out only when it moved. */
    juce::uint64 getStateVersion() const noexcept { return stateVersion.load(); }

    /** Moves with every catalogue read (the cache at start, each answer of the server), even
        one with the same products. */
    juce::uint64 getCatalogueGeneration() const noexcept { return catalogueGeneration.load(); }

    /** Hands a task to the pool and counts it in the busy count until it has run. */
    void runAsync (std::function<void()> task);

    /** The same for installs and uninstalls, which have a pool of their own: stalled downloads
        must never hold up sign-in, the catalogue or the news. */
    void runJobAsync (std::function<void()> task);

    /** Pool task: fetches the catalogue, writes the cache, then fetches the news. Conditional
        on the last answers' validators: a 304 keeps what is shown. */
    void refreshCatalogue();

    /** Fetches the catalogue and news at once (F5, a click on the offline note), renewing the
        session first when it could not be renewed yet; after the wait a server asked for. */
    void refreshNow();

    /** The window gained (true) or lost the focus: back after awayRefreshMs or more, the
        catalogue is fetched again. */
    void windowFocusChanged (bool focused);

    /** The check timer's period now: short while work runs, long at rest. */
    int getCheckIntervalMs() const noexcept { return getTimerInterval(); }

    static constexpr int busyCheckMs = 250, restCheckMs = 1000;

    /** How long quitting waits for the tasks under way before it logs that it is still waiting. */
    static constexpr int slowQuitMs = 1500;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void checkForChanges();

    /** Any thread: something shown may have changed; the check runs soon on the message thread. */
    void stateMayHaveChanged() { triggerAsyncUpdate(); }
    juce::uint64 stateFingerprint() const;

    void loadCachedCatalogue();
    void lookAtInstallFolders();
    void lookAtKeptParts();
    std::map<juce::String, juce::String> offeredVersions (bool withRunningJobs) const;
    void fetchNews();
    void checkSchedule();
    void runScheduledRefresh (juce::uint64 sessionGeneration);
    bool renewSession();
    void endRefusedSession();
    void refreshCatalogueIfOlderThan (int maxAgeMs);
    Product catalogueEntryFor (const Product& product) const;
    juce::int64 jitteredRefreshPeriod() const;
    static juce::int64 nowMs() { return (juce::int64) juce::Time::getMillisecondCounterHiRes(); }
    void runSignIn (const juce::String& email, const juce::String& password);
    void runRestore();
    void runSignUp (const juce::String& email, const juce::String& password, bool newsletter);
    void runForgotPassword (const juce::String& email);
    void runInstallJob (const Product& product);
    void runUninstallJob (const Product& product);
    void setJobProgress (const juce::String& productId, double fraction, const juce::String& stepText);
    void setDownloadBytes (const juce::String& productId, juce::int64 done, juce::int64 total);
    static double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
    void finishJob (const juce::String& productId, const juce::String& text);
    void queueOn (juce::ThreadPool& target, std::function<void()> task);

    std::unique_ptr<HubLog> log; // first in, last out: every task that logs has ended before it goes
    ApiClient api;
    Installer installer;
    const juce::File cacheFile;
    juce::Array<Product> products;
    juce::Array<NewsItem> news;
    juce::CriticalSection stateLock;
    std::map<juce::String, Job> jobs;
    std::map<juce::String, std::unique_ptr<std::atomic<bool>>> cancelFlags;
    juce::String accountEmail;
    juce::String rememberedEmail;
    juce::String statusMessage;
    juce::StringArray existingInstallFolders;
    std::map<juce::String, KeptDownload> keptDownloads;

    struct DownloadClock
    {
        double startedAt = 0; // nowSeconds()
        SpeedMeter meter;
    };

    std::map<juce::String, DownloadClock> downloadClocks; // of the downloads under way
    std::atomic<bool> folderLookQueued { false };
    std::atomic<bool> accountCreated { false };
    std::atomic<bool> signedIn { false };
    std::atomic<bool> offline { false };
    std::atomic<int> busyCount { 0 };
    std::atomic<juce::uint64> catalogueGeneration { 0 }, newsGeneration { 0 }, stateVersion { 0 };
    juce::uint64 lastFingerprint = 0; // message thread only

    // Refresh schedule, on the monotonic clock of nowMs()
    const int refreshPeriodMs, offlineRetryMs, awayRefreshMs, catalogueMaxAgeMs;
    std::atomic<juce::int64> nextRefreshAt { 0 }, nextRetryAt { 0 };
    std::atomic<juce::int64> catalogueFetchedAt { -1 }; // -1: not this run
    std::atomic<bool> scheduledRefreshRunning { false };
    juce::int64 focusLostAt = -1; // message thread only
    Validators catalogueValidators, newsValidators; // stateLock
    std::mutex catalogueFetchLock; // one catalogue fetch at a time: the cache has one writer
    const std::function<void (const juce::File&)> revealFile;
    juce::ThreadPool pool { 3 };
    juce::ThreadPool jobPool { 3 };

    JUCE_DECLARE_NON_COPYABLE (Controller)
};

} // namespace pellory
