#include "text/SearchText.h"
#include <algorithm>
#include <string>

namespace pellory
{
namespace
{
/** The base letters of U+00C0 to U+017F, lower case; '\0' where none fits. */
const char* baseOf (juce::juce_wchar c)
{
    // U+00C0 to U+00FF
    // clang-format off
    static const char* const latin1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y",
    };
    // clang-format on
    // U+0100 to U+017F, one base letter each; '*' marks the two ligatures.
    static const char extendedA[] = "aaaaaaccccccccdd"
                                    "ddeeeeeeeeeegggg"
                                    "gggghhhhiiiiiiii"
                                    "ii**jjkkklllllll"
                                    "lllnnnnnnnnnoooo"
                                    "oo**rrrrrrssssss"
                                    "ssttttttuuuuuuuu"
                                    "uuuuwwyyyzzzzzzs";
    static const char* const letters[] = { "a", "c", "d", "e", "g", "h", "i", "j", "k", "l", "n",
                                           "o", "r", "s", "t", "u", "w", "y", "z" };

    if (c >= 0xc0 && c <= 0xff)
        return latin1[c - 0xc0];

    if (c >= 0x100 && c <= 0x17f)
    {
        const auto base = extendedA[c - 0x100];

        if (base == '*')
            return c < 0x140 ? "ij" : "oe";

        for (const auto* letter : letters)
            if (letter[0] == base)
                return letter;
    }

    return nullptr;
}
} // namespace

juce::String foldForSearch (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    const auto* raw = lower.toRawUTF8();
    const auto* end = raw + lower.getNumBytesAsUTF8();

    // Most names are plain ASCII: nothing more to do (a catalogue of thousands is folded at once).
    if (std::all_of (raw, end, [] (char c) { return (unsigned char) c < 0x80; }))
        return lower;

    std::string folded;
    folded.reserve ((size_t) (end - raw) + 8);

    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x80)
            folded += (char) c;
        else if (const auto* base = baseOf (c))
            folded += base;
        else
            folded += juce::String::charToString (c).toStdString();
    }

    return juce::String::fromUTF8 (folded.data(), (int) folded.size());
}

} // namespace pellory
