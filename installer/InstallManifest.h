#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace pellory
{
/** Every file an install placed, item by item, with its size and SHA-256: what a later look
    at the disk compares against. Kept per product in the hub's folder, beside installed.json. */
struct InstallManifest
{
    struct File
    {
        juce::String relative; // inside its item, "/" between names; empty for an item that is one file
        juce::int64 size = 0;
        juce::String sha256;
    };

    struct Item
    {
        juce::File target;
        std::vector<File> files;
    };

    juce::String productId;
    juce::String version;
    std::vector<Item> items;

    juce::String toJson() const;

    /** Nothing for a file that is missing, too large, not JSON, or not of this shape. */
    static std::optional<InstallManifest> read (const juce::File& file);
};

/** What a look at an installed product found wrong on disk. */
struct ProductHealth
{
    int missingItems = 0; // a recorded item (a bundle, a folder, a file) is gone
    int missingFiles = 0; // a file the manifest names is gone
    int changedFiles = 0; // a file has another size (quick look) or content (deep look)
    bool hasManifest = false;

    bool isDamaged() const noexcept { return missingItems + missingFiles + changedFiles > 0; }
    bool operator== (const ProductHealth& other) const noexcept
    {
        return missingItems == other.missingItems && missingFiles == other.missingFiles
               && changedFiles == other.changedFiles && hasManifest == other.hasManifest;
    }
};

/** The quick look: every item exists, every file the manifest names exists with its size.
    Without a manifest, only the items are looked at. */
ProductHealth lookAtItems (const juce::Array<juce::File>& recordedItems, const InstallManifest* manifest);

/** The deep look: the quick one, then every file's content hashed against the manifest.
    Nothing when cancelled. `progress` gets the share of bytes hashed. */
std::optional<ProductHealth> verifyItems (const juce::Array<juce::File>& recordedItems, const InstallManifest& manifest,
                                          const std::function<void (double)>& progress,
                                          const std::atomic<bool>* cancel);

} // namespace pellory
