#pragma once

#include "installer/InstallManifest.h"
#include "model/Job.h"
#include "model/NewsItem.h"
#include "model/Product.h"
#include <juce_core/juce_core.h>
#include <map>
#include <memory>

namespace pellory
{
/** Everything the screen shows, as one value the Controller publishes after every change.
    It is built off the message thread, where every file it depends on is read, and never
    changes once published: the screen reads it without locks, files or the keyring. */
struct HubState
{
    bool signedIn = false;
    bool offline = false;
    int busyCount = 0; // tasks queued or running
    juce::String accountEmail;
    juce::String statusMessage;

    /** Shared between states: a new pointer means a new catalogue read (even the same products). */
    std::shared_ptr<const juce::Array<Product>> catalogue = std::make_shared<juce::Array<Product>>();
    juce::uint64 catalogueGeneration = 0; // moves with every catalogue read
    std::shared_ptr<const juce::Array<NewsItem>> news = std::make_shared<juce::Array<NewsItem>>();
    bool unseenNews = false; // the newest item is newer than news.seen

    /** installed.json, as product id -> version. */
    std::shared_ptr<const std::map<juce::String, juce::String>> installed =
        std::make_shared<std::map<juce::String, juce::String>>();

    std::map<juce::String, Job> jobs;
    juce::StringArray installFolders; // those that exist

    /** Downloads cut before their end that the product's next install continues; none for a
        product a job runs on. */
    std::map<juce::String, KeptDownload> keptDownloads;

    /** Installed products whose files are not all there as placed, with what is wrong: the
        quick look at each start, catalogue read and registry change, and the deep look the
        user asked for. Healthy products are absent. */
    std::map<juce::String, ProductHealth> damaged;

    /** What the screen's rebuild depends on, as one number: equal states have equal ones. */
    juce::uint64 fingerprint = 0;

    Job jobOf (const juce::String& productId) const
    {
        const auto it = jobs.find (productId);
        return it != jobs.end() ? it->second : Job {};
    }

    bool hasRunningJobs() const
    {
        for (const auto& entry : jobs)
            if (entry.second.running)
                return true;

        return false;
    }

    juce::String installedVersionOf (const juce::String& productId) const
    {
        const auto it = installed->find (productId);
        return it != installed->end() ? it->second : juce::String();
    }

    /** What is wrong with the product on disk; nothing (not damaged) when all is well or it is
        not installed. */
    ProductHealth damageOf (const juce::String& productId) const
    {
        const auto it = damaged.find (productId);
        return it != damaged.end() ? it->second : ProductHealth {};
    }

    bool isDamaged (const juce::String& productId) const { return damageOf (productId).isDamaged(); }

    InstallState installStateOf (const Product& product) const
    {
        return installStateFor (product, installedVersionOf (product.id));
    }

    /** The state of a product whose installed version (empty: none) is known. */
    static InstallState installStateFor (const Product& product, const juce::String& installedVersion);
};

} // namespace pellory
