#include "model/BoundedJson.h"
#include "model/OutsideText.h"
#include <gtest/gtest.h>
#include <string>

namespace pellory
{
TEST (OutsideTextTest, InvalidUtf8BecomesReplacementCharacters)
{
    // juce::String kept such bytes and read them wrongly: a stray '\xb3' as '3', '\xa2' as '"',
    // "\xc0\xa2" as '"', and a lead byte at the end made it read past the text.
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* text; // UTF-8
        bool valid;
    };

    const Case cases[] = {
        { "ASCII", "plain", "plain", true },
        { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9", true },
        { "stray continuation byte", "1\xb3"
                                     "2",
         "1\xef\xbf\xbd"
          "2",
         false },
        { "overlong quote", "\xc0\xa2", "\xef\xbf\xbd\xef\xbf\xbd", false },
        { "lead byte at the end", "UTF\xf5", "UTF\xef\xbf\xbd", false },
        { "sequence cut short", "\xe2\x82"
                                "a",
         "\xef\xbf\xbd\xef\xbf\xbd"
          "a",
         false },
        { "surrogate", "\xed\xa0\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false },
        { "ends at a NUL", std::string ("ab\0cd", 5), "ab", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.bytes.substr (0, c.bytes.find ('\0'));
        EXPECT_EQ (isValidUtf8 (bytes.data(), bytes.size()), c.valid);
        EXPECT_EQ (textFromBytes (c.bytes.data(), c.bytes.size()), juce::String::fromUTF8 (c.text));
    }
}

namespace
{
/** The bytes as they are, stray ones included (fromUTF8 asserts on them in a Debug build, and
    stray bytes are what this test is about). */
juce::String rawText (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}
} // namespace

TEST (OutsideTextTest, JsonReaderNeverSeesStrayBytesAsStructure)
{
    // The limits were checked on bytes and JUCE's parser read characters: '\xa2' closed a string
    // for the parser only, and the 300 levels after it went unchecked.
    const std::string nested = std::string (300, '[') + std::string (300, ']');
    const auto text = "[\"\xa2" + nested + "\"]";
    const auto parsed = parseBoundedJson (rawText (text));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ ((*parsed)[0].toString(), juce::String::fromUTF8 ("\xef\xbf\xbd") + juce::String (nested));

    // Read as digits, 21 of them overflowed JUCE's integer.
    const auto digits = std::string ("[") + std::string (19, '\xb3') + "99]";
    EXPECT_TRUE (parseBoundedJson (rawText (digits)).has_value());
}

} // namespace pellory
