/*
 * Records which files an install placed, writes and reads that record as JSON, and compares it
 * with what is on disk. toJson and read share one layout, and read returns nothing at all if a
 * single field is off. look does the cheap comparison by presence and size; lookAtItems stops
 * there, while verifyItems also has it collect the files that passed and hashes those through
 * digestOf. Missing and changed things are counted in one ProductHealth, a file entry in at most
 * one of its counters.
 */
#include "installer/InstallManifest.h"
#include "installer/SafePaths.h"
#include "installer/Sha256.h"
#include "model/BoundedJson.h"
#include "model/JsonWriter.h"

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellory
{
namespace
{
bool isDigest (const juce::var& v)
{
    // Upper-case digits are refused, as verifyItems compares digests as plain text.
    return v.isString() && v.toString().length() == 64 && v.toString().containsOnly ("0123456789abcdef");
}

/** The size of a plain file at the path; nothing for a missing file, a folder or a link. One
    system call: a quick look at ten thousand files must stay quick. */
std::optional<juce::int64> plainFileSize (const juce::String& path)
{
#if JUCE_WINDOWS
    WIN32_FILE_ATTRIBUTE_DATA data {};

    if (GetFileAttributesExW (path.toWideCharPointer(), GetFileExInfoStandard, &data) == 0
        || (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return {};

    // The high half is widened before the shift, which a 32-bit value could not take: high 1 and
    // low 5 give 4294967301.
    return (juce::int64) (((juce::uint64) data.nFileSizeHigh << 32) | data.nFileSizeLow);
#else
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    return (juce::int64) info.st_size;
#endif
}

#if ! JUCE_WINDOWS
// The same test from an open folder: `relative` is resolved from there, and a link as its last
// part is not followed, so it yields nothing.
std::optional<juce::int64> plainFileSizeAt (int folder, const juce::String& relative)
{
    struct stat info {};

    if (::fstatat (folder, relative.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode))
        return {};

    return (juce::int64) info.st_size;
}
#endif

juce::String pathOf (const juce::String& itemPath, const InstallManifest::File& file)
{
    // An empty relative path means the item is itself one file, not a folder.
    if (file.relative.isEmpty())
        return itemPath;

#if JUCE_WINDOWS
    return itemPath + "\\" + file.relative.replaceCharacter ('/', '\\');
#else
    return itemPath + "/" + file.relative;
#endif
}

// exists() follows links, so a link whose target is gone needs the second test to count as there.
bool isThere (const juce::File& f) { return f.exists() || f.isSymbolicLink(); }

/** The quick look, and the files that passed it, for the deep look to hash. */
ProductHealth look (const juce::Array<juce::File>& recordedItems, const InstallManifest* manifest,
                    std::vector<std::pair<juce::String, const InstallManifest::File*>>* passed)
{
    ProductHealth health;
    health.hasManifest = manifest != nullptr;

    for (const auto& item : recordedItems)
        if (! isThere (item))
            ++health.missingItems;

    // With no record of files, only whole items can be judged.
    if (manifest == nullptr)
        return health;

    for (const auto& item : manifest->items)
    {
        // A missing item counts once, not once per file it held.
        if (! recordedItems.contains (item.target) || ! isThere (item.target))
            continue;

        const auto itemPath = item.target.getFullPathName();
#if ! JUCE_WINDOWS
        // Looked up from the item's folder, as find does: a short walk for each file.
        struct Folder
        {
            int fd;
            // Runs at the end of each item's turn, so descriptors do not pile up over many items.
            ~Folder()
            {
                if (fd >= 0)
                    ::close (fd);
            }
        } const folder { ::open (itemPath.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
#endif

        for (const auto& file : item.files)
        {
#if JUCE_WINDOWS
            const auto size = plainFileSize (pathOf (itemPath, file));
#else
            // The descriptor is negative when the item is a plain file or cannot be opened as a
            // folder; the full path serves then.
            const auto size = folder.fd >= 0 && file.relative.isNotEmpty() ? plainFileSizeAt (folder.fd, file.relative)
                                                                           : plainFileSize (pathOf (itemPath, file));
#endif

            // A file of the wrong size is counted here and not passed on, so verifyItems neither
            // hashes it nor counts it twice. The pointers passed on refer into `manifest`, which
            // must outlive them.
            if (! size.has_value())
                ++health.missingFiles;
            else if (*size != file.size)
                ++health.changedFiles;
            else if (passed != nullptr)
                passed->emplace_back (pathOf (itemPath, file), &file);
        }
    }

    return health;
}

/** The file's SHA-256, read in pieces so that a cancel is seen within one; nothing when
    cancelled, empty when it cannot be read. */
std::optional<juce::String> digestOf (const juce::String& path, const std::function<void (juce::int64)>& advanced,
                                      const std::atomic<bool>* cancel)
{
    juce::FileInputStream in { juce::File (path) };

    if (! in.openedOk())
        return juce::String();

    Sha256 hash;
    juce::HeapBlock<char> buffer (1 << 20);

    for (;;)
    {
        if (cancel != nullptr && cancel->load())
            return std::nullopt;

        const auto n = in.read (buffer.get(), 1 << 20);

        if (n < 0)
            return juce::String();

        if (n == 0)
            break;

        if (! hash.update (buffer.get(), (size_t) n))
            return juce::String();

        advanced (n);
    }

    // A read can also give zero bytes before the file's end, so the position is checked: the
    // digest of half a file must not pass for that of the whole.
    return in.isExhausted() ? hash.finishHex() : juce::String();
}
} // namespace

juce::String InstallManifest::toJson() const
{
    juce::Array<juce::var> itemList;

    for (const auto& item : items)
    {
        // Each file as [relative path, size, digest]: a third of the text of named members.
        juce::Array<juce::var> fileList;
        fileList.ensureStorageAllocated ((int) item.files.size());

        for (const auto& file : item.files)
            fileList.add (juce::Array<juce::var> { file.relative, file.size, file.sha256 });

        // The juce::var made from it below takes shared ownership, so nothing deletes it by hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("path", item.target.getFullPathName());
        entry->setProperty ("files", fileList);
        itemList.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("product", productId);
    root->setProperty ("version", version);
    root->setProperty ("items", itemList);
    return toStandardJson (juce::var (root), true);
}

std::optional<InstallManifest> InstallManifest::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    const auto parsed = parseBoundedJsonFile (file);

    if (! parsed.has_value() || ! (*parsed)["product"].isString() || ! (*parsed)["version"].isString())
        return std::nullopt;

    const auto* items = (*parsed)["items"].getArray();

    if (items == nullptr)
        return std::nullopt;

    InstallManifest manifest;
    manifest.productId = (*parsed)["product"].toString();
    manifest.version = (*parsed)["version"].toString();

    for (const auto& entry : *items)
    {
        const auto* files = entry["files"].getArray();
        const auto target = fileFromRecordedPath (entry["path"].toString());

        if (files == nullptr || ! entry["path"].isString() || target == juce::File())
            return std::nullopt;

        Item item { target, {} };
        item.files.reserve ((size_t) files->size());

        for (const auto& f : *files)
        {
            // A size may be held as int or int64, and both are taken; a double or a text is
            // refused, and the whole record with it.
            const auto* fields = f.getArray();

            // A hand-edited name must not send a look outside its item.
            if (fields == nullptr || fields->size() != 3 || ! (*fields)[0].isString()
                || ! ((*fields)[1].isInt() || (*fields)[1].isInt64()) || ! isDigest ((*fields)[2]))
                return std::nullopt;

            const auto relative = (*fields)[0].toString();

            if (relative.isNotEmpty() && ! isSafeRelativePath (relative))
                return std::nullopt;

            item.files.push_back ({ relative, (juce::int64) (*fields)[1], (*fields)[2].toString() });
        }

        manifest.items.push_back (std::move (item));
    }

    return manifest;
}

ProductHealth lookAtItems (const juce::Array<juce::File>& recordedItems, const InstallManifest* manifest)
{
    return look (recordedItems, manifest, nullptr);
}

std::optional<ProductHealth> verifyItems (const juce::Array<juce::File>& recordedItems, const InstallManifest& manifest,
                                          const std::function<void (double)>& progress,
                                          const std::atomic<bool>* cancel)
{
    std::vector<std::pair<juce::String, const InstallManifest::File*>> toHash;
    auto health = look (recordedItems, &manifest, &toHash);
    juce::int64 total = 0, done = 0;

    // Progress is weighed by bytes, not files: with files of 3 MiB and 1 MiB it stands at 0.75
    // after the first.
    for (const auto& f : toHash)
        total += f.second->size;

    const auto advanced = [&] (juce::int64 n) {
        done += n;

        // When there are no bytes to hash the total is 0 and nothing is reported; the limit covers
        // a file that grew after its size was taken.
        if (progress && total > 0)
            progress (juce::jlimit (0.0, 1.0, (double) done / (double) total));
    };

    for (const auto& [path, file] : toHash)
    {
        const auto digest = digestOf (path, advanced, cancel);

        // A cancel drops the counts gathered so far, so no partial result can be taken for a full
        // check.
        if (! digest.has_value())
            return std::nullopt;

        // An unreadable file arrives here with an empty digest, which equals none that read()
        // accepts, so it counts as changed.
        if (*digest != file->sha256)
            ++health.changedFiles;
    }

    return health;
}

} // namespace pellory
