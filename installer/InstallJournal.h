#pragma once

#include "installer/FileLock.h"
#include "installer/InstallManifest.h"
#include "installer/Installer.h"

namespace pellory
{
/** What an install is doing to which items, kept in the hub's folder while it runs. Its name
    carries the state ("install-<product>.<state>"), so that a step forward is one rename, which
    needs no room on a full disk:
    - staging: new items are being unpacked beside their targets; nothing has moved;
    - placing: old items are being moved aside and new ones into place;
    - placed: every new item is in place; only installed.json and the clean-up are left;
    - rollback: the job is putting the old items back. */
struct Installer::Journal
{
    struct Item
    {
        juce::File target;
        bool replaces = false; // an old item stood at the target when the job began
    };

    juce::String productId;
    juce::String version;
    juce::String state;
    std::vector<Item> items;
    juce::File file; // where it is now, empty until written

    // Hidden, and no longer than any name: a long item name must not fail on its staging name.
    static juce::File stagingOf (const juce::File& target)
    {
        return target.getSiblingFile ("." + juce::String::toHexString (target.getFileName().hashCode64()) + ".qvznew");
    }

    static juce::File backupOf (const juce::File& target) { return target.getSiblingFile (target.getFileName() + ".qvzold"); }

    static constexpr const char* prefix = "install-";
    static juce::StringArray states() { return { "staging", "placing", "placed", "rollback" }; }
};

/** An install under way: its lock, and once unpacking began, its journal and what it wrote. */
struct Installer::Staged
{
    juce::String productId;
    std::unique_ptr<FileLock> lock;
    Journal journal;
    bool journalWritten = false; // the journal names staged items: a failure undoes them
    InstallManifest manifest;
};

} // namespace pellory
