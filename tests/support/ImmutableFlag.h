#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace pellory
{
/** Makes a file or folder impossible to delete, rename or replace for the object's life time.
    On Linux it sets the file system's immutable flag (as chattr +i does): tests run as root,
    where permission bits stop nothing. On Windows it holds the item and everything below it
    open without sharing write or delete access, as a running program holds its files.
    isSet() is false where neither can be done. */
class ImmutableFlag
{
public:
    explicit ImmutableFlag (const juce::File& target);
    ~ImmutableFlag();

    bool isSet() const noexcept { return set; }
    void clear();

private:
    juce::File file;
    std::vector<void*> heldHandles;
    bool set = false;

    JUCE_DECLARE_NON_COPYABLE (ImmutableFlag)
};

} // namespace pellory
