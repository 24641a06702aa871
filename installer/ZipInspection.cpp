#include "installer/ZipInspection.h"

namespace pellory
{
bool isPlainFileOrFolder (juce::uint32 externalAttributes)
{
    // The top four bits of the external attributes are the Unix file type when the archive
    // was made on Unix; archives from elsewhere leave them at 0.
    constexpr juce::uint32 noType = 0x0, folder = 0x4, plainFile = 0x8;
    const auto type = (externalAttributes >> 28) & 0xfu;
    return type == noType || type == folder || type == plainFile;
}

} // namespace pellory
