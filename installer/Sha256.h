#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace pellory
{
/** SHA-256 fed piece by piece, from the platform's crypto library (OpenSSL's libcrypto, or CNG
    on Windows), which uses the processor's SHA instructions where it has them. */
class Sha256
{
public:
    Sha256();
    ~Sha256();

    /** False once the library has failed; the digest is then empty. */
    bool update (const void* data, size_t size);

    /** The digest as 64 lower-case hexadecimal digits, or empty after a failure. Ends the hash. */
    juce::String finishHex();

    /** The SHA-256 of a file's content, or empty when it cannot be read. */
    static juce::String ofFile (const juce::File& file);

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (Sha256)
};

} // namespace pellory
