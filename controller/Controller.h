#pragma once

#include "controller/ControllerSettings.h"
#include "controller/HubLog.h"
#include "controller/HubState.h"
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
/** Owns the application state and runs all slow work on its pools. Tasks never call the
    interface: they write state here and ask for a new HubState, which a thread of its own
    builds (reading installed.json and news.seen there) and hands to the message thread; a
    change is broadcast only when what the screen shows differs, and the screen then draws the
    state from getState(). A timer asks too, for what other processes write and for job
    progress: 4 Hz while work runs, once a second at rest. Each function says the thread it is
    for; "message thread" ones check it in debug builds. */
class Controller : public juce::ChangeBroadcaster,
                   private juce::Timer,
                   private juce::AsyncUpdater
{
public:
    /** Message thread: the timer and the change broadcast live there. Reads the journal, the
        catalogue cache and the hub's files once, before the first screen. */
    Controller();
    explicit Controller (const ControllerSettings& settings);
    ~Controller() override; // message thread

    // State and status line. Any thread: these read memory only.
    bool isSignedIn() const noexcept { return signedIn.load(); }
    bool isOffline() const noexcept { return offline.load(); }
    int getBusyCount() const noexcept { return busyCount.load(); }
    juce::String getStatusMessage() const;
    void setStatusMessage (const juce::String& text);
    juce::String getAccountEmail() const;
    juce::Array<Product> getProducts() const;
    juce::Array<NewsItem> getNews() const;

    /** Message thread: whether an account was just created, once; then false. */
    bool takeAccountCreated() noexcept;

    /** Message thread: the e-mail of a stored session that could not be resumed, once; then empty. */
    juce::String takeRememberedEmail();

    /** Message thread: what the screen shows, as last published. Never null. */
    std::shared_ptr<const HubState> getState() const;

    /** Any thread: asks for a state built from the files now, as the once-a-second look would. */
    void lookAgain()
    {
        ++stateRequests;
        requestStateBuild();
    }

    /** Any thread: whether every change asked for so far has reached getState(). */
    bool isStateSettled() const noexcept { return settledRequest.load() >= stateRequests.load(); }

    // Session and account. Message thread: the work, the keyring's included, runs on the pool.
    void restoreSession();
    void signIn (const juce::String& email, const juce::String& password);
    void signOut();
    void signUp (const juce::String& email, const juce::String& password, bool newsletter);
    void forgotPassword (const juce::String& email);

    // News
    /** Any thread but the message thread: reads news.seen now (the state carries the flag). */
    bool hasUnseenNews() const;

    /** Message thread: the badge goes at once, the marker is written on the pool. */
    void markNewsSeen();

    // Install jobs. Message thread: the work runs on the job pool.
    void install (const Product& product);
    void uninstall (const Product& product);
    void cancelJob (const juce::String& productId);

    /** Installs the product's catalogue version over whatever is left of it, through the same
        journalled path as an update: a damaged product comes back whole, or stays as it was. */
    void repair (const Product& product) { install (product); }

    /** Hashes every file the product's install placed, as a cancellable job; files changed or
        gone make it damaged in the state. */
    void verify (const Product& product);
    void showInFolder (const juce::String& productId);

    /** Any thread: memory only. */
    Job getJob (const juce::String& productId) const;
    bool hasRunningJobs() const;

    /** Any thread but the message thread: these read installed.json now (the state carries it). */
    InstallState getInstallState (const Product& product) const;
    juce::String getInstalledVersion (const juce::String& productId) const;

    /** Any thread: the download cut before its end that the product's next install at its
        catalogue version continues, as last looked at on the pool (at each check); none while
        a job runs on the product. */
    std::optional<KeptDownload> getKeptDownload (const juce::String& productId) const;

    /** Any thread: the install folders that exist, as last looked at on the pool. */
    juce::StringArray getExistingInstallFolders() const;

    // Any thread: fixed at construction.
    const Installer& getInstaller() const noexcept { return installer; }
    const ApiClient& getApi() const noexcept { return api; }
    juce::File getCacheFile() const { return cacheFile; }
    juce::File getNewsSeenFile() const { return cacheFile.getSiblingFile ("news.seen"); }

    /** Any thread: moves whenever a published state differs from the one before (session,
        status, catalogue, news, a job, installed.json); the change broadcast goes out then. */
    juce::uint64 getStateVersion() const noexcept { return stateVersion.load(); }

    /** Any thread: moves with every catalogue read (the cache at start, each answer of the
        server), even one with the same products. */
    juce::uint64 getCatalogueGeneration() const noexcept { return catalogueGeneration.load(); }

    /** Any thread: hands a task to the pool and counts it in the busy count until it has run. */
    void runAsync (std::function<void()> task);

    /** Any thread: the same for installs and uninstalls, which have a pool of their own:
        stalled downloads must never hold up sign-in, the catalogue or the news. */
    void runJobAsync (std::function<void()> task);

    /** Pool (tests call it directly): fetches the catalogue, writes the cache, then fetches the
        news. Conditional on the last answers' validators: a 304 keeps what is shown. */
    void refreshCatalogue();

    /** Message thread: fetches the catalogue and news at once (F5, a click on the offline
        note), renewing the session first when it could not be renewed yet; after the wait a
        server asked for. */
    void refreshNow();

    /** Message thread: the window gained (true) or lost the focus: back after awayRefreshMs or
        more, the catalogue is fetched again. */
    void windowFocusChanged (bool focused);

    /** Message thread: the check timer's period now: short while work runs, long at rest. */
    int getCheckIntervalMs() const noexcept { return getTimerInterval(); }

    static constexpr int busyCheckMs = 250, restCheckMs = 1000;

    /** How long quitting waits for the tasks under way before it logs that it is still waiting. */
    static constexpr int slowQuitMs = 1500;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void adjustCheckInterval();

    /** Any thread: something shown may have changed. On the message thread the state is
        published at once from memory (the files as last read); a build that reads the files
        follows on the state thread. */
    void stateMayHaveChanged();
    void requestStateBuild();
    void buildState();
    void lookAtHubFiles (bool withHealth = true);
    std::shared_ptr<HubState> makeState() const;
    void installState (std::shared_ptr<const HubState> state, juce::uint64 request);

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
    void deleteSignedOutSecrets();
    void runSignUp (const juce::String& email, const juce::String& password, bool newsletter);
    void runForgotPassword (const juce::String& email);
    void runInstallJob (const Product& product);
    void runUninstallJob (const Product& product);
    void runVerifyJob (const Product& product);
    void forgetDeepLook (const juce::String& productId);
    std::atomic<bool>* cancelFlagOf (const juce::String& productId);
    std::map<juce::String, ProductHealth> damagedNow() const;
    void setJobProgress (const juce::String& productId, double fraction, const juce::String& stepText);
    void setDownloadBytes (const juce::String& productId, juce::int64 done, juce::int64 total);
    static double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
    /** Ends a job: its message is the failure's text, or the note given for a success. */
    void finishJob (const juce::String& productId, const Outcome& outcome, const juce::String& noteWhenDone = {});
    void queueOn (juce::ThreadPool& target, std::function<void()> task);

    std::unique_ptr<HubLog> log; // first in, last out: every task that logs has ended before it goes
    ApiClient api;
    Installer installer;
    const juce::File cacheFile;
    std::shared_ptr<const juce::Array<Product>> products = std::make_shared<juce::Array<Product>>();
    std::shared_ptr<const juce::Array<NewsItem>> news = std::make_shared<juce::Array<NewsItem>>();
    juce::CriticalSection stateLock;
    std::map<juce::String, Job> jobs;
    std::map<juce::String, std::unique_ptr<std::atomic<bool>>> cancelFlags;
    juce::String accountEmail;
    juce::String rememberedEmail;
    juce::String statusMessage;
    juce::StringArray existingInstallFolders;
    std::map<juce::String, KeptDownload> keptDownloads;

    struct DeepLook
    {
        juce::String version; // the one installed when the files were hashed
        ProductHealth health;
    };

    std::map<juce::String, DeepLook> deepLooks; // damaged by the last deep look, until reinstalled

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

    // Publishing: the state thread builds, the message thread installs and broadcasts.
    std::shared_ptr<const HubState> published; // message thread only
    juce::uint64 currentRequest = 0; // message thread only
    std::atomic<juce::uint64> currentFingerprint { 0 };
    std::atomic<juce::uint64> stateRequests { 0 }, settledRequest { 0 };
    std::atomic<bool> stateBuildQueued { false };
    std::mutex pendingLock;
    std::shared_ptr<const HubState> pending; // pendingLock
    juce::uint64 pendingRequest = 0; // pendingLock

    // The hub's files as last read on the state thread (filesLock): read again only when
    // their stamps move.
    mutable std::mutex filesLock;
    bool filesKnown = false;
    juce::uint64 registryStamp = 0, seenStamp = 0;
    std::shared_ptr<const std::map<juce::String, juce::String>> installedVersions =
        std::make_shared<std::map<juce::String, juce::String>>();
    juce::int64 seenMarker = 0;
    std::map<juce::String, ProductHealth> quickHealth; // of every recorded product
    juce::uint64 healthCatalogue = 0; // the catalogue generation the quick look was made at
    std::atomic<bool> healthLookWanted { true }; // a job ended, or a refresh left the list as it was

    // Refresh schedule, on the monotonic clock of nowMs()
    const int refreshPeriodMs, offlineRetryMs, awayRefreshMs, catalogueMaxAgeMs;
    std::atomic<juce::int64> nextRefreshAt { 0 }, nextRetryAt { 0 };
    std::atomic<juce::int64> catalogueFetchedAt { -1 }; // -1: not this run
    std::atomic<bool> scheduledRefreshRunning { false };
    juce::int64 focusLostAt = -1; // message thread only
    Validators catalogueValidators, newsValidators; // stateLock
    std::mutex secretsLock; // a sign-out's deletes and a sign-in's saves never interleave
    std::atomic<bool> secretsToDelete { false };
    std::mutex catalogueFetchLock; // one catalogue fetch at a time: the cache has one writer
    const std::function<void (const juce::File&)> revealFile;
    juce::ThreadPool pool { 3 };
    juce::ThreadPool jobPool { 3 };
    juce::ThreadPool statePool { 1 }; // builds the states, one at a time, in order

    JUCE_DECLARE_NON_COPYABLE (Controller)
};

} // namespace pellory
