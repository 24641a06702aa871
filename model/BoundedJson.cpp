#include "model/BoundedJson.h"
#include "model/OutsideText.h"
#include <algorithm>
#include <string>
#include <vector>

namespace pellory
{
namespace
{
/** A number to be written another way before JUCE's parser sees it. */
struct Rewrite
{
    size_t start, end;
    std::string text;
};

constexpr size_t noNumber = ~(size_t) 0;

/** JUCE's parser gathers a number's integer digits in an int64 before it looks for a fraction
    or an exponent, so more than 18 of them overflow (undefined behaviour; 2^64+5 wrapped round
    to 5). Such a number is rewritten with one integer digit and the exponent moved, which reads
    as the same double; readers then clamp it. Returns the end of the number at i, or noNumber. */
size_t scanNumber (const char* text, size_t length, size_t i, std::vector<Rewrite>& rewrites)
{
    const auto digitsFrom = [&] (size_t from) {
        while (from < length && text[from] >= '0' && text[from] <= '9')
            ++from;

        return from;
    };

    const size_t intStart = text[i] == '-' ? i + 1 : i;

    // JUCE's parser takes whatever follows a '-' for a first digit, then gathers the digits
    // after it ("-e9999..." overflows): that is no JSON number, and no JSON.
    if (intStart >= length || text[intStart] < '0' || text[intStart] > '9')
        return noNumber;

    const size_t intEnd = digitsFrom (intStart);
    size_t fracStart = intEnd, fracEnd = intEnd;

    if (fracEnd < length && text[fracEnd] == '.')
        fracEnd = digitsFrom (fracStart = fracEnd + 1);

    size_t end = fracEnd;
    long long exponent = 0;
    int exponentDigits = 0; // without leading zeros

    if (end < length && (text[end] == 'e' || text[end] == 'E'))
    {
        size_t e = end + 1;
        const bool negative = e < length && text[e] == '-';

        if (e < length && (text[e] == '-' || text[e] == '+'))
            ++e;

        const size_t expEnd = digitsFrom (e);

        for (size_t k = e; k < expEnd; ++k)
        {
            exponent = std::min (exponent * 10 + (text[k] - '0'), 1000000LL); // far beyond any double

            if (exponent > 0)
                ++exponentDigits;
        }

        exponent = negative ? -exponent : exponent;
        end = expEnd;
    }

    const size_t intDigits = intEnd - intStart;

    // Its reader gathers the exponent in an int as well: more than 9 digits overflow.
    if (intDigits > 18 || exponentDigits > 6)
    {
        std::string rewritten (1, text[intStart]);
        rewritten += '.';
        rewritten.append (text + intStart + 1, intDigits - 1);
        rewritten.append (text + fracStart, fracEnd - fracStart);
        rewritten += 'e' + std::to_string (exponent + (long long) intDigits - 1);
        rewrites.push_back ({ intStart, end, std::move (rewritten) });
    }

    return end;
}

int hexValue (const char* text, size_t length, size_t at)
{
    if (at + 4 > length)
        return -1;

    int value = 0;

    for (size_t k = at; k < at + 4; ++k)
    {
        const auto c = text[k];
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;

        if (digit < 0)
            return -1;

        value = value * 16 + digit;
    }

    return value;
}

/** JUCE's parser reads "\uD83D\uDE00" as two separate halves, which make no character (an
    emoji from a standard JSON writer came out as garbage, and so did every one the hub's own
    cache wrote, as JUCE writes them that way). Such a pair is rewritten as the UTF-8 of its
    character. Returns the length of the escape at i. */
size_t scanEscape (const char* text, size_t length, size_t i, std::vector<Rewrite>& rewrites)
{
    // JUCE's parser throws on a zero character, which took a whole answer with one such
    // escape for no JSON: the character is dropped.
    if (i + 1 < length && text[i + 1] == 'u' && hexValue (text, length, i + 2) == 0)
    {
        rewrites.push_back ({ i, i + 6, {} });
        return 6;
    }

    if (i + 12 > length || text[i + 1] != 'u' || text[i + 6] != '\\' || text[i + 7] != 'u')
        return 2;

    const auto high = hexValue (text, length, i + 2);
    const auto low = hexValue (text, length, i + 8);

    if (high < 0xd800 || high > 0xdbff || low < 0xdc00 || low > 0xdfff)
        return 2;

    const auto code = 0x10000u + (((unsigned) high - 0xd800u) << 10) + ((unsigned) low - 0xdc00u);
    std::string utf8;
    utf8 += (char) (0xf0u | (code >> 18));
    utf8 += (char) (0x80u | ((code >> 12) & 0x3fu));
    utf8 += (char) (0x80u | ((code >> 6) & 0x3fu));
    utf8 += (char) (0x80u | (code & 0x3fu));
    rewrites.push_back ({ i, i + 12, std::move (utf8) });
    return 12;
}

enum class Scan
{
    ok,
    pastLimits,
    notJson
};

/** Checks the limits and notes the numbers to rewrite. */
Scan withinLimits (const char* text, size_t length, std::vector<Rewrite>& rewrites)
{
    std::vector<int> members; // one per open container: -1 for an array, else its member count
    members.reserve (64);
    char quote = 0; // the quote of the string the scan is in, else 0

    for (size_t i = 0; i < length; ++i)
    {
        const auto c = text[i];

        if (quote != 0)
        {
            if (c == '\\')
                i += scanEscape (text, length, i, rewrites) - 1;
            else if (c == quote)
                quote = 0;

            continue;
        }

        switch (c)
        {
            // JUCE's parser takes 'text' for a string too: a '"' inside one must not hide the
            // brackets and numbers after it from this scan.
            case '"':
            case '\'':
                quote = c;
                break;

            case '{':
            case '[':
                if ((int) members.size() >= JsonLimits::maxDepth)
                    return Scan::pastLimits;

                members.push_back (c == '{' ? 0 : -1);
                break;

            case '}':
            case ']':
                if (! members.empty())
                    members.pop_back();
                break;

            case ':':
                if (! members.empty() && members.back() >= 0 && ++members.back() > JsonLimits::maxMembers)
                    return Scan::pastLimits;
                break;

            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
            {
                const auto end = scanNumber (text, length, i, rewrites);

                if (end == noNumber)
                    return Scan::notJson;

                i = end - 1;
                break;
            }

            default:
                break;
        }
    }

    return Scan::ok;
}
} // namespace

std::optional<juce::var> parseBoundedJson (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    std::vector<Rewrite> rewrites;

    // The scan reads bytes and JUCE's parser reads characters: they agree on valid UTF-8 only.
    if ((juce::int64) bytes <= JsonLimits::maxBytes && ! isValidUtf8 (text.toRawUTF8(), bytes))
        return parseBoundedJson (textFromBytes (text.toRawUTF8(), bytes));

    if ((juce::int64) bytes > JsonLimits::maxBytes)
        return std::nullopt;

    if (const auto scan = withinLimits (text.toRawUTF8(), bytes, rewrites); scan != Scan::ok)
        return scan == Scan::notJson ? std::optional<juce::var> (juce::var()) : std::nullopt;

    if (rewrites.empty())
        return juce::JSON::parse (text);

    std::string rewritten;
    rewritten.reserve (bytes + 8 * rewrites.size());
    size_t from = 0;

    for (const auto& r : rewrites)
    {
        rewritten.append (text.toRawUTF8() + from, r.start - from);
        rewritten += r.text;
        from = r.end;
    }

    rewritten.append (text.toRawUTF8() + from, bytes - from);
    return juce::JSON::parse (juce::String::fromUTF8 (rewritten.data(), (int) rewritten.size()));
}

std::optional<juce::var> parseBoundedJsonFile (const juce::File& file)
{
    if (file.getSize() > JsonLimits::maxBytes)
        return std::nullopt;

    return parseBoundedJson (file.loadFileAsString());
}

} // namespace pellory
