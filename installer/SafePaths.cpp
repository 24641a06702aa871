#include "installer/SafePaths.h"

namespace pellory
{
bool isSafeRelativePath (const juce::String& path)
{
    return path.isNotEmpty()
           && ! path.startsWithChar ('/')
           && ! path.startsWithChar ('\\')
           && ! path.contains ("..")
           && ! path.containsChar (':')
           && ! path.containsChar ('\\');
}

juce::String itemNameOf (const juce::String& relativePath)
{
    auto parts = juce::StringArray::fromTokens (relativePath, "/", "");
    parts.removeEmptyStrings (false);

    if (parts.isEmpty())
        return {};

    const auto& name = parts[parts.size() - 1];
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
