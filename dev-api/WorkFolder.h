#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** The folder the archives are built in. Without a given folder, a fresh one under the
    temporary folder that is removed again at the end. */
class WorkFolder
{
public:
    explicit WorkFolder (const juce::File& given);
    ~WorkFolder();

    const juce::File& get() const noexcept { return folder; }
    bool exists() const { return folder.isDirectory(); }

private:
    juce::File folder;
    bool removeAtEnd = false;

    JUCE_DECLARE_NON_COPYABLE (WorkFolder)
};

} // namespace pellory
