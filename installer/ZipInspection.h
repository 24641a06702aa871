#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** True when every entry of the archive is a plain file or a folder. juce::ZipFile creates the
    symbolic links it finds, and a link inside the extraction folder can make a later entry
    write outside it, so archives holding links (or devices, pipes...) are refused unread. */
bool holdsOnlyFilesAndFolders (const juce::ZipFile& zip);

} // namespace pellory
