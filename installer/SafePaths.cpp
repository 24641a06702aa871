/*
 * Tests paths that come from outside, as text, before they become files on disk, and reduces an
 * archive path to the name it is installed under. Refusals are quiet: a false, an empty string or
 * an empty juce::File, which the caller has to check. Only the search for links asks the disk.
 */
#include "installer/SafePaths.h"

namespace pellory
{
bool isSafeRelativePath (const juce::String& path)
{
    // The search for ".." is by text, not by component, so a harmless "a..b" is refused too.
    return path.isNotEmpty()
           && ! path.startsWithChar ('/')
           && ! path.startsWithChar ('\\')
           && ! path.contains ("..")
           && ! path.containsChar (':')
           && ! path.containsChar ('\\');
}

juce::String itemNameOf (const juce::String& relativePath)
{
    // Without splitting the whole path: a description may hold tens of thousands of them.
    auto end = relativePath.length();

    // A folder item may end in slashes: "Lib/x.y/" has end go from 8 to 7, the last slash before
    // it is at 3, and "x.y" remains.
    while (end > 0 && relativePath[end - 1] == '/')
        --end;

    const auto name = relativePath.substring (relativePath.substring (0, end).lastIndexOfChar ('/') + 1, end);
    return (name == "." || name == "..") ? juce::String() : name;
}

bool hasDotComponent (const juce::File& f)
{
    const auto parts = juce::StringArray::fromTokens (f.getFullPathName(),
                                                      juce::File::getSeparatorString(), "");
    return parts.contains (".") || parts.contains ("..");
}

bool isStrictlyInside (const juce::File& f, const juce::File& folder)
{
    return folder != juce::File() && ! hasDotComponent (f) && ! hasDotComponent (folder)
           && f.isAChildOf (folder);
}

bool leadsThroughLink (const juce::File& f, const juce::File& folder)
{
    // Climbs from f's parent and stops at folder; an f outside folder gives false with nothing
    // looked at.
    for (auto p = f.getParentDirectory(); p.isAChildOf (folder); p = p.getParentDirectory())
        if (p.isSymbolicLink())
            return true;

    return false;
}

juce::File fileFromRecordedPath (const juce::String& text)
{
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

} // namespace pellory
