/*
 * Asks the Windows shell for a known folder's path and returns it as a juce::File, which is empty
 * when the call fails.
 */
#include "support/KnownFolders.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

namespace pellory
{

juce::File knownFolder (KnownFolder which)
{
    const auto& id = which == KnownFolder::roamingAppData ? FOLDERID_RoamingAppData
                     : which == KnownFolder::documents    ? FOLDERID_Documents
                                                          : FOLDERID_ProgramFiles;
    // Null from the start, since CoTaskMemFree runs on failure too and accepts null.
    PWSTR path = nullptr;
    juce::File result;

    if (SUCCEEDED (::SHGetKnownFolderPath (id, 0, nullptr, &path)))
        result = juce::File (juce::String (path));

    ::CoTaskMemFree (path);
    return result;
}
} // namespace pellory
#endif
