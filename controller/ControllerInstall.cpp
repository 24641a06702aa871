#include "controller/Controller.h"
#include <algorithm>
#include "controller/PathSegment.h"
#include "controller/Readers.h"
#include "model/JsonValue.h"
#include "model/PlatformTag.h"
#include "model/Version.h"
#include "server/ErrorMessages.h"

namespace pellory
{
void Controller::install (const Product& product)
{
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

void Controller::cancelJob (const juce::String& productId)
{
    const juce::ScopedLock sl (stateLock);

    if (auto it = cancelFlags.find (productId); it != cancelFlags.end() && it->second != nullptr)
        it->second->store (true);
}

void Controller::showInFolder (const juce::String& productId)
{
    const auto item = installer.getFirstInstalledPath (productId);

    if (item != juce::File() && item.exists())
        revealFile (item);
}

Job Controller::getJob (const juce::String& productId) const
{
    const juce::ScopedLock sl (stateLock);
    auto it = jobs.find (productId);
    return it != jobs.end() ? it->second : Job {};
}

bool Controller::hasRunningJobs() const
{
    const juce::ScopedLock sl (stateLock);
    return std::any_of (jobs.begin(), jobs.end(), [] (const auto& entry) { return entry.second.running; });
}

InstallState Controller::getInstallState (const Product& product) const
{
    return installStateOf (product, installer.getInstalledVersion (product.id));
}

InstallState Controller::installStateOf (const Product& product, const juce::String& installedVersion)
{
    if (installedVersion.isEmpty())
        return product.availableHere ? InstallState::notInstalled : InstallState::unavailable;

    return isNewerVersion (product.version, installedVersion) ? InstallState::updateAvailable : InstallState::installed;
}

juce::String Controller::getInstalledVersion (const juce::String& productId) const
{
    return installer.getInstalledVersion (productId);
}

std::map<juce::String, juce::String> Controller::getInstalledVersions() const
{
    return installer.getInstalledVersions();
}

void Controller::runInstallJob (const Product& asShown)
{
    // Made by install() before the job was queued, and kept until the Controller goes.
    std::atomic<bool> noFlag { false };
    std::atomic<bool>* cancelFlag = &noFlag;
    {
        const juce::ScopedLock sl (stateLock);

        if (auto it = cancelFlags.find (asShown.id); it != cancelFlags.end() && it->second != nullptr)
            cancelFlag = it->second.get();
    }

    // The version recorded is the one the server hands out now, never an older one.
    refreshCatalogueIfOlderThan (catalogueMaxAgeMs);
    auto product = catalogueEntryFor (asShown);

    const auto response = api.getJson ("/v1/download/" + percentEncodePathSegment (product.id) + "/" + platformTag(),
                                       *cancelFlag);

    if (cancelFlag->load())
    {
        finishJob (product.id, TRANS ("Annulé."));
        return;
    }

    if (! response.succeeded())
    {
        finishJob (product.id, errorMessage (response.error));
        return;
    }

    DownloadDescriptor download;

    if (const auto refusal = readDownloadDescriptor (response.json, api.getBaseUrl(), download); refusal.isNotEmpty())
    {
        finishJob (product.id, refusal);
        return;
    }

    {
        const juce::ScopedLock sl (stateLock);
        jobs[product.id].size = download.size;
    }

    // Published since the catalogue was read: the archive holds the descriptor's version.
    if (download.version.isNotEmpty() && download.version != product.version)
    {
        refreshCatalogue();
        product = catalogueEntryFor (asShown);
        product.version = download.version;
    }

    // Held from the download to the record, so that another hub neither runs a second job on
    // this product nor takes its files for leftovers.
    const auto productLock = installer.lockProduct (product.id);

    if (productLock == nullptr)
    {
        finishJob (product.id, Installer::busyText());
        return;
    }

    if (! installer.hasRoomToDownload (download.size))
    {
        finishJob (product.id, TRANS ("Pas assez de place sur le disque pour télécharger ce produit. Rien n'a été installé."));
        return;
    }

    const auto id = product.id;
    const ProgressCallback progress = [this, id] (double fraction, const juce::String& step) {
        setJobProgress (id, fraction, step);
    };

    finishJob (id, installer.downloadAndInstall (id, product.version, download.url,
                                                 download.size, download.sha256,
                                                 product.install, progress, cancelFlag));
}

void Controller::runUninstallJob (const Product& product)
{
    finishJob (product.id, installer.uninstall (product.id));
}

void Controller::setJobProgress (const juce::String& productId, double fraction, const juce::String& stepText)
{
    const juce::ScopedLock sl (stateLock);
    auto& job = jobs[productId];
    job.progress = fraction;
    job.status = stepText;
}

void Controller::finishJob (const juce::String& productId, const juce::String& text)
{
    juce::Logger::writeToLog ("job " + logSafe (productId, 64) + ": " + text);
    const juce::ScopedLock sl (stateLock);
    jobs[productId] = Job { {}, 0.0, false, text };
}

} // namespace pellory
