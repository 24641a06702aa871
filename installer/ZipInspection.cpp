#include "installer/ZipInspection.h"

namespace pellory
{
bool holdsOnlyFilesAndFolders (const juce::ZipFile& zip)
{
    // The top four bits of the external attributes are the Unix file type when the archive
    // was made on Unix; archives from elsewhere leave them at 0.
    constexpr juce::uint32 noType = 0x0, folder = 0x4, plainFile = 0x8;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr)
            return false;

        const auto type = (entry->externalFileAttributes >> 28) & 0xfu;

        if (entry->isSymbolicLink || (type != noType && type != folder && type != plainFile))
            return false;
    }

    return true;
}

} // namespace pellory
