#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Writes the zip archive of one product, version and platform. The content is small,
    deterministic and carries the version, so a test can tell which build it unpacked. */
class ArchiveBuilder
{
public:
    ArchiveBuilder (const juce::var& product, const juce::String& version, const juce::String& platform);

    /** The archive's bytes: one item per install entry of the platform, VERSION.txt and README.txt. */
    juce::MemoryBlock build() const;

private:
    void addText (juce::ZipFile::Builder& zip, const juce::String& path, const juce::String& text) const;
    void addBinary (juce::ZipFile::Builder& zip, const juce::String& path, size_t numBytes) const;
    void addItem (juce::ZipFile::Builder& zip, const juce::String& path, const juce::String& kind) const;

    juce::String binaryName (const juce::String& stem) const;
    size_t binarySize() const;
    juce::String versionText() const;

    juce::var product;
    juce::String id, version, platform;
};

} // namespace pellory
