#include "installer/FileDigest.h"
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
juce::String sha256HexOfFile (const juce::File& file)
{
    juce::FileInputStream raw (file);

    if (! raw.openedOk())
        return {};

    // juce::SHA256 pulls 64 bytes per read: a large buffer saves a system call for each.
    juce::BufferedInputStream in (raw, 1 << 20);
    return juce::SHA256 (in).toHexString();
}

} // namespace pellory
