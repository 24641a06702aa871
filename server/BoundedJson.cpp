#include "server/BoundedJson.h"
#include <string>
#include <vector>

namespace pellory
{
namespace
{
/** Checks the limits; also notes where an integer too long for 64 bits ends, since JUCE's
    parser would let it wrap round (2^64+5 read as 5). */
bool withinLimits (const char* text, size_t length, std::vector<size_t>& longIntegerEnds)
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
            {
                size_t end = c == '-' ? i + 1 : i;

                while (end < length && text[end] >= '0' && text[end] <= '9')
                    ++end;

                const bool fraction = end < length && (text[end] == '.' || text[end] == 'e' || text[end] == 'E');

                if (! fraction && end - i > 18)
                    longIntegerEnds.push_back (end);

                i = end - 1;
                break;
            }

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
    std::vector<size_t> longIntegerEnds;

    if ((juce::int64) bytes > JsonLimits::maxBytes || ! withinLimits (text.toRawUTF8(), bytes, longIntegerEnds))
        return std::nullopt;

    if (longIntegerEnds.empty())
        return juce::JSON::parse (text);

    // Written as fractions, such integers are read as doubles, which readers then clamp.
    std::string widened;
    widened.reserve (bytes + 2 * longIntegerEnds.size());
    size_t from = 0;

    for (auto end : longIntegerEnds)
    {
        widened.append (text.toRawUTF8() + from, end - from);
        widened += ".0";
        from = end;
    }

    widened.append (text.toRawUTF8() + from, bytes - from);
    return juce::JSON::parse (juce::String::fromUTF8 (widened.data(), (int) widened.size()));
}

std::optional<juce::var> parseBoundedJsonFile (const juce::File& file)
{
    if (file.getSize() > JsonLimits::maxBytes)
        return std::nullopt;

    return parseBoundedJson (file.loadFileAsString());
}

} // namespace pellory
