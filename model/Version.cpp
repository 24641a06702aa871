#include "model/Version.h"

namespace pellory
{
namespace
{
/** A token read as atoi reads it (white space, a sign, digits), but a number too long for 64
    bits stops at the limit: juce's getIntValue wraps round, and negating its result for
    "-2147483648" is undefined behaviour. */
juce::int64 tokenValue (const juce::String& token)
{
    constexpr juce::int64 limit = (juce::int64) 1 << 62;
    auto p = token.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (negative)
        ++p;

    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::int64) (*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }

    return negative ? -value : value;
}
} // namespace

bool isNewerVersion (const juce::String& candidate, const juce::String& installed)
{
    const auto a = juce::StringArray::fromTokens (candidate, ".", "");
    const auto b = juce::StringArray::fromTokens (installed, ".", "");

    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? tokenValue (a[i]) : 0;
        const auto y = i < b.size() ? tokenValue (b[i]) : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

} // namespace pellory
