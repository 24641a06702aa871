#include "controller/Controller.h"
#include "text/Translate.h"
#include <algorithm>
#include "server/PathSegment.h"
#include "server/Readers.h"
#include "model/JsonValue.h"
#include "model/PlatformTag.h"
#include "model/Version.h"
#include "server/ErrorMessages.h"

namespace pellory
{
void Controller::install (const Product& product)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Offline the descriptor cannot come: the card says so at once, and the hub tries again.
    if (offline.load())
    {
        {
            const juce::ScopedLock sl (stateLock);

            if (jobs[product.id].running)
                return;

            jobs[product.id] = Job { {}, 0.0, false, errorMessage ("network") };
        }

        stateMayHaveChanged();
        refreshNow();
        return;
    }

    const auto preparing = TRANS ("Préparation");
    {
        const juce::ScopedLock sl (stateLock);
        auto& flag = cancelFlags[product.id];

        if (flag == nullptr)
            flag = std::make_unique<std::atomic<bool>> (false);

        flag->store (false);

        auto& job = jobs[product.id];

        if (job.running)
            return;

        job = Job { preparing, 0.0, true, {} };
    }

    runJobAsync ([this, product] { runInstallJob (product); });
}

void Controller::uninstall (const Product& product)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto removing = TRANS ("Désinstallation");
    {
        const juce::ScopedLock sl (stateLock);
        auto& job = jobs[product.id];

        // One job per product: a second click, or an uninstall during an update, does nothing.
        if (job.running)
            return;

        job = Job { removing, 0.0, true, {}, true };
    }

    runJobAsync ([this, product] { runUninstallJob (product); });
}

void Controller::verify (const Product& product)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto checking = TRANS ("Vérification");
    {
        const juce::ScopedLock sl (stateLock);
        auto& job = jobs[product.id];

        if (job.running)
            return;

        auto& flag = cancelFlags[product.id];

        if (flag == nullptr)
            flag = std::make_unique<std::atomic<bool>> (false);

        flag->store (false);
        job = Job { checking, 0.0, true, {} };
    }

    runJobAsync ([this, product] { runVerifyJob (product); });
}

void Controller::cancelJob (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (stateLock);

    if (auto it = cancelFlags.find (productId); it != cancelFlags.end() && it->second != nullptr)
        it->second->store (true);
}

void Controller::showInFolder (const juce::String& productId)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The record and the item are looked at on the pool, never on the message thread.
    runAsync ([this, productId] {
        const auto item = installer.getFirstInstalledPath (productId);

        if (item != juce::File() && item.exists())
            revealFile (item);
    });
}

Job Controller::getJob (const juce::String& productId) const
{
    const juce::ScopedLock sl (stateLock);
    auto it = jobs.find (productId);

    if (it == jobs.end())
        return {};

    auto job = it->second;

    // The speed as of now: a stall brings it down although no byte comes to say so.
    if (const auto clock = downloadClocks.find (productId); clock != downloadClocks.end())
    {
        const auto now = nowSeconds();
        job.bytesPerSecond = clock->second.meter.bytesPerSecond (now);
        job.downloadSeconds = now - clock->second.startedAt;
    }

    return job;
}

bool Controller::hasRunningJobs() const
{
    const juce::ScopedLock sl (stateLock);
    return std::any_of (jobs.begin(), jobs.end(), [] (const auto& entry) { return entry.second.running; });
}

InstallState Controller::getInstallState (const Product& product) const
{
    return HubState::installStateFor (product, installer.getInstalledVersion (product.id));
}

juce::String Controller::getInstalledVersion (const juce::String& productId) const
{
    return installer.getInstalledVersion (productId);
}

void Controller::runInstallJob (const Product& asShown)
{
    std::atomic<bool> noFlag { false };
    auto* cancelFlag = cancelFlagOf (asShown.id);

    if (cancelFlag == nullptr)
        cancelFlag = &noFlag;

    // The version recorded is the one the server hands out now, never an older one.
    refreshCatalogueIfOlderThan (catalogueMaxAgeMs);
    auto product = catalogueEntryFor (asShown);

    const auto response = api.getJson ("/v1/download/" + percentEncodePathSegment (product.id) + "/" + platformTag(),
                                       *cancelFlag);

    if (cancelFlag->load())
    {
        finishJob (product.id, Outcome::failed (TRANS ("Annulé.")));
        return;
    }

    if (! response.succeeded())
    {
        finishJob (product.id, Outcome::failed (errorMessage (response.error)));
        return;
    }

    DownloadDescriptor download;

    if (const auto refusal = readDownloadDescriptor (response.json, api.getBaseUrl(), download); refusal.hasFailed())
    {
        finishJob (product.id, refusal);
        return;
    }

    // Published since the catalogue was read: the archive holds the descriptor's version.
    if (download.version.isNotEmpty() && download.version != product.version)
    {
        refreshCatalogue();
        product = catalogueEntryFor (asShown);
        product.version = download.version;
    }

    const auto id = product.id;
    const ProgressCallback progress = [this, id] (double fraction, const juce::String& step) {
        setJobProgress (id, fraction, step);
    };

    const auto bytes = [this, id] (juce::int64 done, juce::int64 total) { setDownloadBytes (id, done, total); };

    const auto result = [&] {
        // Held from the download to the record, so that another hub neither runs a second job
        // on this product nor takes its files for leftovers; let go before the end is shown,
        // since the next job on it may be asked for the moment it is.
        const auto productLock = installer.lockProduct (id);

        if (productLock == nullptr)
            return Outcome::failed (Installer::busyText());

        if (! installer.hasRoomToDownload (download.size))
            return Outcome::failed (TRANS ("Pas assez de place sur le disque pour télécharger ce produit. Rien n'a été installé."));

        return installer.downloadAndInstall (id, product.version, download.url, download.size,
                                             download.sha256, product.install, progress, cancelFlag, bytes);
    }();

    if (result.wasDone())
        forgetDeepLook (id); // every file is the one just placed

    finishJob (id, result);
}

void Controller::runUninstallJob (const Product& product)
{
    const auto result = installer.uninstall (product.id);

    if (result.wasDone())
        forgetDeepLook (product.id);

    finishJob (product.id, result);
}

void Controller::forgetDeepLook (const juce::String& productId)
{
    const juce::ScopedLock sl (stateLock);
    deepLooks.erase (productId);
}

std::atomic<bool>* Controller::cancelFlagOf (const juce::String& productId)
{
    // Made by the message thread before the job was queued, and kept until the Controller goes.
    const juce::ScopedLock sl (stateLock);

    if (auto it = cancelFlags.find (productId); it != cancelFlags.end() && it->second != nullptr)
        return it->second.get();

    return nullptr;
}

void Controller::runVerifyJob (const Product& product)
{
    const auto id = product.id;
    std::atomic<bool> noFlag { false };
    auto* cancelFlag = cancelFlagOf (id);

    if (cancelFlag == nullptr)
        cancelFlag = &noFlag;

    // Held while hashing, so that no job of this hub or another replaces the files.
    auto productLock = installer.lockProduct (id);

    if (productLock == nullptr)
    {
        finishJob (id, Outcome::failed (Installer::busyText()));
        return;
    }

    const auto version = installer.getInstalledVersion (id);
    const auto checking = TRANS ("Vérification");
    const auto found = installer.verifyProduct (id, [this, id, checking] (double f) { setJobProgress (id, f, checking); },
                                                cancelFlag);
    productLock.reset(); // before the end is shown: the next job on it may be asked for at once

    if (cancelFlag->load())
    {
        finishJob (id, Outcome::failed (TRANS ("Annulé.")));
        return;
    }

    if (! found.has_value())
    {
        finishJob (id, Outcome::failed (TRANS ("Ce produit n'a pas été installé par Pellory.")));
        return;
    }

    {
        const juce::ScopedLock sl (stateLock);

        if (found->isDamaged())
            deepLooks[id] = DeepLook { version, *found };
        else
            deepLooks.erase (id);
    }

    // A damaged product says what is wrong in its own lines; a sound one says so once.
    finishJob (id, Outcome::done(), found->isDamaged() ? juce::String() : TRANS ("Tous les fichiers sont intacts."));
}

void Controller::setJobProgress (const juce::String& productId, double fraction, const juce::String& stepText)
{
    const juce::ScopedLock sl (stateLock);
    auto& job = jobs[productId];
    job.progress = fraction;
    job.status = stepText;
}

void Controller::setDownloadBytes (const juce::String& productId, juce::int64 done, juce::int64 total)
{
    const auto now = nowSeconds();
    const juce::ScopedLock sl (stateLock);
    auto& job = jobs[productId];
    job.bytesDone = done;
    job.bytesTotal = total;

    auto clock = downloadClocks.find (productId);

    if (clock == downloadClocks.end())
        clock = downloadClocks.emplace (productId, DownloadClock { now, SpeedMeter() }).first;

    clock->second.meter.add (now, done);
}

void Controller::finishJob (const juce::String& productId, const Outcome& outcome, const juce::String& noteWhenDone)
{
    const auto message = outcome.wasDone() ? noteWhenDone : outcome.getText();
    juce::Logger::writeToLog ("job " + logSafe (productId, 64) + ": " + (outcome.wasDone() ? "done " + noteWhenDone : message));
    {
        const juce::ScopedLock sl (stateLock);
        jobs[productId] = Job { {}, 0.0, false, message };
        downloadClocks.erase (productId);

        // What the job left of its download is looked at again now: gone, or grown.
        keptDownloads.erase (productId);
    }

    healthLookWanted = true; // the product's files may have moved, whatever the outcome

    lookAtInstallFolders();
}

} // namespace pellory
