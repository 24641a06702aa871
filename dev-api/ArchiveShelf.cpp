/*
 * Keeps finished archives in a map by file name, shared between threads under one lock. provide()
 * builds an archive on its first request, hashes it, writes it to the work folder and stores it;
 * addBlob() stores given bytes without a file. Callers get shared pointers, so an archive stays
 * valid for its holder even after addBlob() replaces the map entry.
 */
#include "dev-api/ArchiveShelf.h"
#include "dev-api/ArchiveBuilder.h"
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
ArchiveShelf::ArchiveShelf (const juce::File& workFolder)
    : folder (workFolder)
{
}

juce::String ArchiveShelf::fileNameFor (const juce::String& id, const juce::String& version, const juce::String& platform)
{
    return id + "-" + version + "-" + platform + ".zip";
}

std::shared_ptr<const BuiltArchive> ArchiveShelf::provide (const juce::var& product, const juce::String& platform)
{
    const auto version = product["version"].toString();
    const auto name = fileNameFor (product["id"].toString(), version, platform);

    // Built under the lock so that two first requests for one archive build it once.
    const std::lock_guard<std::mutex> guard (lock);
    // The version is part of the name, so a newly published version misses here and is built
    // beside the older one.
    const auto found = archives.find (name);

    if (found != archives.end())
        return found->second;

    auto archive = std::make_shared<BuiltArchive>();
    archive->fileName = name;
    archive->file = folder.getChildFile (name);

    auto bytes = std::make_shared<juce::MemoryBlock> (ArchiveBuilder (product, version, platform).build());
    archive->sha256 = juce::SHA256 (*bytes).toHexString();
    // The digest and the file must be made before the move below, which leaves the local pointer
    // empty.
    archive->file.replaceWithData (bytes->getData(), bytes->getSize());
    archive->bytes = std::move (bytes);

    // Stored only when complete, so find() never returns a half-filled archive.
    archives[name] = archive;
    return archive;
}

std::shared_ptr<const BuiltArchive> ArchiveShelf::addBlob (const juce::String& fileName, juce::MemoryBlock bytes)
{
    auto blob = std::make_shared<BuiltArchive>();
    blob->fileName = fileName;
    // Hashed before the bytes are moved away, and outside the lock, so a large blob does not hold
    // up other requests.
    blob->sha256 = juce::SHA256 (bytes).toHexString();
    blob->bytes = std::make_shared<const juce::MemoryBlock> (std::move (bytes));

    const std::lock_guard<std::mutex> guard (lock);
    archives[fileName] = blob;
    return blob;
}

std::shared_ptr<const BuiltArchive> ArchiveShelf::find (const juce::String& fileName) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = archives.find (fileName);
    return found != archives.end() ? found->second : nullptr;
}

} // namespace pellory
