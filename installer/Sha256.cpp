/*
 * Computes SHA-256 through CNG on Windows and OpenSSL elsewhere, both behind the same State. Bytes
 * go in by update() in order, and finishHex() ends the hash. The first failure clears ok and
 * stays, so a caller may check only the final text, which is then empty.
 */
#include "installer/Sha256.h"
#include <algorithm>
#include <vector>

#if JUCE_WINDOWS
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace pellory
{
#if JUCE_WINDOWS
struct Sha256::State
{
    State()
    {
        // An NTSTATUS of zero or above is success. The hash is created only once the provider is
        // open.
        ok = BCryptOpenAlgorithmProvider (&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0
             && BCryptCreateHash (algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    }

    ~State()
    {
        // The hash goes before the provider it was created from.
        if (hash != nullptr)
            BCryptDestroyHash (hash);

        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider (algorithm, 0);
    }

    bool update (const void* data, size_t size)
    {
        auto* bytes = static_cast<const unsigned char*> (data);

        while (ok && size > 0)
        {
            // CNG takes a 32-bit length, so a larger size_t would be cut off: 2.5 GiB goes in as
            // 1, 1 and 0.5 GiB.
            const auto piece = (ULONG) std::min<size_t> (size, 1u << 30);
            ok = BCryptHashData (hash, const_cast<PUCHAR> (bytes), piece, 0) >= 0;
            bytes += piece;
            size -= piece;
        }

        return ok;
    }

    bool finish (unsigned char* out)
    {
        return ok && BCryptFinishHash (hash, out, 32, 0) >= 0;
    }

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
};
#else
struct Sha256::State
{
    State() : context (EVP_MD_CTX_new())
    {
        ok = context != nullptr && EVP_DigestInit_ex (context, EVP_sha256(), nullptr) == 1;
    }

    ~State() { EVP_MD_CTX_free (context); }

    bool update (const void* data, size_t size)
    {
        ok = ok && EVP_DigestUpdate (context, data, size) == 1;
        return ok;
    }

    bool finish (unsigned char* out)
    {
        unsigned int length = 0;
        return ok && EVP_DigestFinal_ex (context, out, &length) == 1 && length == 32;
    }

    EVP_MD_CTX* context;
    bool ok = false;
};
#endif

Sha256::Sha256() : state (std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

bool Sha256::update (const void* data, size_t size)
{
    return state->update (data, size);
}

juce::String Sha256::finishHex()
{
    unsigned char digest[32] {};

    if (! state->finish (digest))
        return {};

    // From here update() returns false and a second finishHex() gives an empty string.
    state->ok = false; // the hash is over
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}

juce::String Sha256::ofFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    Sha256 hash;
    std::vector<char> buffer (1 << 20);

    for (;;)
    {
        const auto n = in.read (buffer.data(), (int) buffer.size());

        if (n < 0)
            return {};

        if (n == 0)
            break;

        // The result can be ignored: a failure stays in ok and empties finishHex().
        hash.update (buffer.data(), (size_t) n);
    }

    // A read of 0 bytes may also come from an error before the end, so a digest is given only when
    // the position has reached the file's length. An empty file passes and gets the digest of no
    // bytes.
    return in.isExhausted() ? hash.finishHex() : juce::String();
}

} // namespace pellory
