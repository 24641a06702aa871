/*
 * Gives a file's SHA-256 text by handing it to Sha256::ofFile.
 */
#include "installer/FileDigest.h"
#include "installer/Sha256.h"

namespace pellory
{
juce::String sha256HexOfFile (const juce::File& file)
{
    return Sha256::ofFile (file);
}

} // namespace pellory
