#pragma once

#include <juce_core/juce_core.h>

/** Sets the file system's immutable flag (as chattr +i does) on a file or folder for the
    object's life time. Tests run as root, where permission bits stop nothing; the flag makes
    renames and deletions really fail. isSet() is false where the file system has no such flag. */
class ImmutableFlag
{
public:
    explicit ImmutableFlag (const juce::File& target);
    ~ImmutableFlag();

    bool isSet() const noexcept { return set; }
    void clear();

private:
    juce::File file;
    bool set = false;

    JUCE_DECLARE_NON_COPYABLE (ImmutableFlag)
};
