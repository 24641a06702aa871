#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** True for a relative path inside an archive that cannot climb out or name a drive: not empty,
    no leading "/" or backslash, no ".." anywhere, no ":" and no backslash. */
bool isSafeRelativePath (const juce::String& path);

/** The name an archive item is installed under: the last component of its path. Empty when
    that component is "." or ".." or missing, so the item would not be a child of its folder. */
juce::String itemNameOf (const juce::String& relativePath);

/** True when some component of the path is "." or "..": such a path may point elsewhere than
    its text suggests (juce::File keeps a trailing "/.." as it is). */
bool hasDotComponent (const juce::File& f);

/** True when f lies strictly below folder on disk as well as in text: no "." or ".."
    component, and a descendant of the folder, not the folder itself. */
bool isStrictlyInside (const juce::File& f, const juce::File& folder);

/** True when one of the folders between folder (excluded) and f (excluded) is a symbolic
    link, so that removing f would reach outside the folder. */
bool leadsThroughLink (const juce::File& f, const juce::File& folder);

/** A path read from installed.json: only a full path names a file; anything else (a hand edit)
    gives an empty juce::File. */
juce::File fileFromRecordedPath (const juce::String& text);

} // namespace pellory
