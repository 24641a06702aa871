#pragma once

#include "dev-api/BuiltArchive.h"
#include <map>
#include <mutex>

namespace pellory
{
/** The archives built so far, one per product, version and platform, written into the work
    folder and served by name. An archive is built once and kept until the server ends. */
class ArchiveShelf
{
public:
    explicit ArchiveShelf (const juce::File& workFolder);

    /** The archive of the product (at the version its object carries) for the platform, built on first use. */
    std::shared_ptr<const BuiltArchive> provide (const juce::var& product, const juce::String& platform);

    /** Serves the bytes under the name as they are (kept in memory only), replacing any
        earlier file of that name; for measuring downloads of large files. */
    std::shared_ptr<const BuiltArchive> addBlob (const juce::String& fileName, juce::MemoryBlock bytes);

    /** A built archive by its file name; nothing for a name that was never built. */
    std::shared_ptr<const BuiltArchive> find (const juce::String& fileName) const;

    static juce::String fileNameFor (const juce::String& id, const juce::String& version, const juce::String& platform);

private:
    const juce::File folder;
    mutable std::mutex lock;
    std::map<juce::String, std::shared_ptr<const BuiltArchive>> archives;
};

} // namespace pellory
