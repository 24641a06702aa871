#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace pellory
{
/** One product archive as it is served: its name under /files/, the file in the work folder,
    its bytes and their SHA-256. */
struct BuiltArchive
{
    juce::String fileName;
    juce::File file;
    std::shared_ptr<const juce::MemoryBlock> bytes;
    juce::String sha256;
};

} // namespace pellory
