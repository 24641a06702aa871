/*
 * Brings bytes from outside into juce::String without letting malformed UTF-8 through. One helper
 * measures the sequence at a position; the validity check and the repairing conversion both step
 * through the bytes by its answer, so they agree on what is valid. Text that passes the check is
 * converted directly, and only the rest is rebuilt.
 */
#include "model/OutsideText.h"
#include <cstdlib>
#include <cstring>
#include <string>

namespace pellory
{
namespace
{
/** The length of the valid sequence at p, or 0. */
size_t sequenceLength (const unsigned char* p, size_t left)
{
    // Reads the first byte unconditionally, so at least one byte must be left; both loops ensure
    // it with i < size.
    const auto c = p[0];

    if (c < 0x80)
        return 1;

    const auto continuation = [&] (size_t k, unsigned char low = 0x80, unsigned char high = 0xbf) {
        return k < left && p[k] >= low && p[k] <= high;
    };

    // Lead bytes 0xc0 and 0xc1 are left out because they could only encode ASCII in two bytes, an
    // overlong form.
    if (c >= 0xc2 && c <= 0xdf)
        return continuation (1) ? 2 : 0;

    if (c >= 0xe0 && c <= 0xef)
    {
        // The second byte's range narrows for two lead bytes: after 0xe0 anything below 0xa0 would
        // be overlong, and after 0xed anything above 0x9f would be a surrogate.
        const auto low = (unsigned char) (c == 0xe0 ? 0xa0 : 0x80);
        const auto high = (unsigned char) (c == 0xed ? 0x9f : 0xbf);
        return continuation (1, low, high) && continuation (2) ? 3 : 0;
    }

    if (c >= 0xf0 && c <= 0xf4)
    {
        const auto low = (unsigned char) (c == 0xf0 ? 0x90 : 0x80);
        const auto high = (unsigned char) (c == 0xf4 ? 0x8f : 0xbf);
        return continuation (1, low, high) && continuation (2) && continuation (3) ? 4 : 0;
    }

    return 0;
}
} // namespace

bool isValidUtf8 (const char* data, size_t size)
{
    const auto* p = (const unsigned char*) data;

    for (size_t i = 0; i < size;)
    {
        const auto n = sequenceLength (p + i, size - i);

        if (n == 0)
            return false;

        i += n;
    }

    return true;
}

juce::String textFromBytes (const void* data, size_t size)
{
    const auto* bytes = (const char*) data;

    if (bytes == nullptr || size == 0)
        return {};

    if (const auto* nul = (const char*) std::memchr (bytes, 0, size))
        size = (size_t) (nul - bytes);

    if (isValidUtf8 (bytes, size))
        return juce::String::fromUTF8 (bytes, (int) size);

    std::string valid;
    valid.reserve (size + 16);
    const auto* p = (const unsigned char*) bytes;

    for (size_t i = 0; i < size;)
    {
        const auto n = sequenceLength (p + i, size - i);

        if (n == 0)
        {
            // These three bytes are U+FFFD. Moving on by a single byte lets the next valid
            // sequence survive: E2 82 41 gives two replacement characters, then "A".
            valid += "\xef\xbf\xbd";
            ++i;
        }
        else
        {
            valid.append (bytes + i, n);
            i += n;
        }
    }

    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

std::optional<juce::String> environmentText (const char* name)
{
#if JUCE_WINDOWS
    // Through JUCE, which reads the process's own environment in UTF-16 (the C library's copy
    // is ANSI and blind to later changes). Only a missing variable gives back both fall-backs.
    const auto value = juce::SystemStats::getEnvironmentVariable (name, "0");

    // A variable really set to "0" answers "0" to the second call too, so it is not taken for a
    // missing one.
    if (value == "0" && juce::SystemStats::getEnvironmentVariable (name, "1") == "1")
        return std::nullopt;

    return value;
#else
    const auto* value = std::getenv (name);

    if (value == nullptr)
        return std::nullopt;

    return textFromBytes (value, std::strlen (value));
#endif
}

} // namespace pellory
