#include "model/BoundedJson.h"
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

/** JUCE's parser gathers a number's integer digits in an int64 before it looks for a fraction
    or an exponent, so more than 18 of them overflow (undefined behaviour; 2^64+5 wrapped round
    to 5). Such a number is rewritten with one integer digit and the exponent moved, which reads
    as the same double; readers then clamp it. Returns the end of the number at i. */
size_t scanNumber (const char* text, size_t length, size_t i, std::vector<Rewrite>& rewrites)
{
    const auto digitsFrom = [&] (size_t from)
    {
        while (from < length && text[from] >= '0' && text[from] <= '9')
            ++from;

        return from;
    };

    const size_t intStart = text[i] == '-' ? i + 1 : i;
    const size_t intEnd = digitsFrom (intStart);
    size_t fracStart = intEnd, fracEnd = intEnd;

    if (fracEnd < length && text[fracEnd] == '.')
        fracEnd = digitsFrom (fracStart = fracEnd + 1);

    size_t end = fracEnd;
    long long exponent = 0;

    if (end < length && (text[end] == 'e' || text[end] == 'E'))
    {
        size_t e = end + 1;
        const bool negative = e < length && text[e] == '-';

        if (e < length && (text[e] == '-' || text[e] == '+'))
            ++e;

        const size_t expEnd = digitsFrom (e);

        for (size_t k = e; k < expEnd; ++k)
            exponent = std::min (exponent * 10 + (text[k] - '0'), 1000000LL); // far beyond any double

        exponent = negative ? -exponent : exponent;
        end = expEnd;
    }

    const size_t intDigits = intEnd - intStart;

    if (intDigits > 18)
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

/** Checks the limits and notes the numbers to rewrite. */
bool withinLimits (const char* text, size_t length, std::vector<Rewrite>& rewrites)
{
    std::vector<int> members; // one per open container: -1 for an array, else its member count
    members.reserve (64);
    bool inString = false;

    for (size_t i = 0; i < length; ++i)
    {
        const auto c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;

            continue;
        }

        switch (c)
        {
            case '"':
                inString = true;
                break;

            case '{':
            case '[':
                if ((int) members.size() >= JsonLimits::maxDepth)
                    return false;

                members.push_back (c == '{' ? 0 : -1);
                break;

            case '}':
            case ']':
                if (! members.empty())
                    members.pop_back();
                break;

            case ':':
                if (! members.empty() && members.back() >= 0 && ++members.back() > JsonLimits::maxMembers)
                    return false;
                break;

            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                i = scanNumber (text, length, i, rewrites) - 1;
                break;

            default:
                break;
        }
    }

    return true;
}
} // namespace

std::optional<juce::var> parseBoundedJson (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    std::vector<Rewrite> rewrites;

    if ((juce::int64) bytes > JsonLimits::maxBytes || ! withinLimits (text.toRawUTF8(), bytes, rewrites))
        return std::nullopt;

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
