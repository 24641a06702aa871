#include "model/NewsItem.h"
#include "model/Product.h"
#include "model/BoundedJson.h"
#include "installer/Sha256.h"
#include "support/TimeScale.h"
#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <limits>
#include <string>

namespace pellory
{
namespace
{
juce::String nested (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

// Built as std::string: appending to a juce::String piece by piece copies it every time.
juce::String objectWithMembers (int count)
{
    std::string text ("{");

    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ",\"m" : "\"m") + std::to_string (i) + "\":" + std::to_string (i);

    return juce::String (text + "}");
}
} // namespace

TEST (JsonLimitsTest, DepthMembersAndSizeAreCheckedBeforeParsing)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };

    const Case cases[] = {
        { "nesting at the limit", nested (JsonLimits::maxDepth), true },
        { "one level deeper", nested (JsonLimits::maxDepth + 1), false },
        // About 95 KB of brackets overflowed the stack of JUCE's recursive parser.
        { "47,600 levels", nested (47600), false },
        { "unclosed brackets only", juce::String::repeatedString ("{\"a\":[", 300), false },
        { "brackets inside a string do not count", "[\"" + juce::String::repeatedString ("[", 5000) + "\"]", true },
        { "escaped quote keeps the string open", "[\"\\\"" + juce::String::repeatedString ("{", 5000) + "\"]", true },
        { "members at the limit", objectWithMembers (JsonLimits::maxMembers), true },
        { "one member more", objectWithMembers (JsonLimits::maxMembers + 1), false },
        { "colons inside strings are not members", "{\"a\":\"" + juce::String::repeatedString (":", 20000) + "\"}", true },
        { "above the size limit", "\"" + juce::String::repeatedString ("x", (int) JsonLimits::maxBytes) + "\"", false },
        { "not JSON at all", "<html></html>", true },
        // JUCE's parser takes 'text' for a string: its '"' opened a string for the scan only.
        { "a quote inside a single-quoted string hides nothing", "['\"', " + nested (JsonLimits::maxDepth) + "]", false },
        { "brackets inside a single-quoted string do not count", "['" + juce::String::repeatedString ("[", 5000) + "']", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parseBoundedJson (c.text).has_value(), c.accepted);
    }
}

TEST (JsonLimitsTest, ObjectWithManyMembersIsRefusedQuickly)
{
    // 300,000 member names took JUCE's parser 94 s; the pre-scan refuses them at once.
    const auto text = objectWithMembers (300000);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (parseBoundedJson (text).has_value());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, stretched (2000));
}

TEST (JsonLimitsTest, LargeCatalogueStillParses)
{
    std::string text ("{\"products\":[");

    for (int i = 0; i < 100000; ++i)
        text += (i > 0 ? ",{\"id\":\"p" : "{\"id\":\"p") + std::to_string (i) + "\",\"name\":\"Product " + std::to_string (i)
                + "\",\"version\":\"1.0.0\",\"price\":{\"cents\":4900,\"currency\":\"EUR\"},\"platforms\":[\"win\",\"linux\"]}";

    text += "]}";
    const auto parsed = parseBoundedJson (juce::String (text));
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ (parseCatalogue ((*parsed)["products"]).size(), 100000);
}

TEST (JsonLimitsTest, WrongTypesReadAsMissingAndNumbersAreClamped)
{
    const auto products = parseCatalogue (*parseBoundedJson (
        "[{\"id\":\"a\",\"name\":{\"x\":1},\"version\":[1],\"price\":{\"cents\":18446744073709551621,\"currency\":7}},"
        " {\"id\":\"b\",\"price\":{\"cents\":-1e300}},"
        " {\"id\":{\"nested\":true}}]"));

    ASSERT_EQ (products.size(), 2); // the one whose id is not text counts as without an id
    EXPECT_EQ (products[0].name, "");
    EXPECT_EQ (products[0].version, "");
    EXPECT_EQ (products[0].currency, "");
    EXPECT_EQ (products[0].priceCents, std::numeric_limits<int>::max()); // 2^64+5 no longer shows as 5
    EXPECT_EQ (products[1].priceCents, std::numeric_limits<int>::min());

    const auto news = parseNews (*parseBoundedJson (
        "[{\"id\":\"n\",\"title\":12,\"created_at\":1e300}, {\"id\":\"m\",\"created_at\":\"soon\"}, {\"created_at\":-5}, {\"created_at\":-1e300}]"));

    ASSERT_EQ (news.size(), 4);
    EXPECT_EQ (news[0].title, "");
    EXPECT_EQ (news[0].createdAt, 253402300799); // the last second of year 9999, not 1970
    EXPECT_EQ (news[1].createdAt, 0);
    EXPECT_EQ (news[2].createdAt, -5);
    EXPECT_EQ (news[3].createdAt, -62135596800); // the first second of year 1
}

TEST (Sha256Test, MatchesJuceDigestForKnownInputsFedInPieces)
{
    juce::Random random (42);
    juce::MemoryBlock large (3 * 1024 * 1024 + 17);

    for (size_t i = 0; i < large.getSize(); ++i)
        large[i] = (char) random.nextInt (256);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        size_t piece;
    };

    const Case cases[] = {
        { "empty", {}, 1 },
        { "abc", juce::MemoryBlock ("abc", 3), 1 },
        { "one block less one byte", juce::MemoryBlock (55, true), 7 },
        { "one block", juce::MemoryBlock (64, true), 64 },
        { "3 MiB in uneven pieces", large, 65537 },
        { "3 MiB in one piece", large, large.getSize() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sha256 hash;

        for (size_t offset = 0; offset < c.data.getSize(); offset += c.piece)
            ASSERT_TRUE (hash.update (static_cast<const char*> (c.data.getData()) + offset,
                                      juce::jmin (c.piece, c.data.getSize() - offset)));

        EXPECT_EQ (hash.finishHex(), juce::SHA256 (c.data).toHexString());
    }

    // The published vector, independent of both libraries.
    Sha256 abc;
    abc.update ("abc", 3);
    EXPECT_EQ (abc.finishHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST (JsonLimitsTest, NumbersBeyondSixtyFourBitsReadAsTheirValue)
{
    // JUCE's parser gathered every integer digit in an int64 before it looked for a fraction or
    // an exponent: 19 digits or more overflowed (undefined behaviour, caught by UBSan).
    struct Case
    {
        std::string json;
        double value;
        bool exactInteger;
    };

    const Case cases[] = {
        { "123456789012345678", 123456789012345678.0, true },
        { "1234567890123456789", 1234567890123456789.0, false },
        { "18446744073709551621", 18446744073709551621.0, false },
        { "-18446744073709551621", -18446744073709551621.0, false },
        { "123456789012345678901.5", 123456789012345678901.5, false },
        { "99999999999999999999e-5", 999999999999999.99999, false },
        { "10000000000000000000E+2", 1e21, false },
        { "1" + std::string (400, '0'), std::numeric_limits<double>::infinity(), false },
        // Its exponent is gathered in an int: ten digits or more overflowed.
        { "1e99999999999", std::numeric_limits<double>::infinity(), false },
        { "-2.5E-99999999999", -0.0, false },
        { "2.5e+00000000000000000002", 250.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json.substr (0, 40));
        const auto parsed = parseBoundedJson (juce::String ("{\"n\": ") + juce::String (c.json) + "}");
        ASSERT_TRUE (parsed.has_value());
        const auto n = (*parsed)["n"];
        EXPECT_EQ (n.isInt64() || n.isInt(), c.exactInteger);
        EXPECT_DOUBLE_EQ ((double) n, c.value);
    }
}

TEST (JsonLimitsTest, EscapedSurrogatePairsReadAsOneCharacter)
{
    // Standard JSON writers (and JUCE's own, in the catalogue cache) escape a character beyond
    // U+FFFF as two halves; JUCE's parser kept the halves, which make no character.
    struct Case
    {
        const char* json;
        const char* expected; // UTF-8
    };

    const Case cases[] = {
        { R"(["\ud83c\udfb9 Keys"])", "\xf0\x9f\x8e\xb9 Keys" },
        { R"(["\uD83D\uDE00"])",      "\xf0\x9f\x98\x80"      },
        { R"(["a\ud83d"])",           "a\xed\xa0\xbd"         }, // a lone half stays as it was
        { R"(["\\ud83d\\ude00"])",    "\\ud83d\\ude00"        }, // escaped backslashes: no escape
        { R"(['\ud83d\ude00'])",      "\xf0\x9f\x98\x80"      },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto parsed = parseBoundedJson (juce::String::fromUTF8 (c.json));
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ ((*parsed)[0].toString(), juce::String::fromUTF8 (c.expected));
    }

    // Written by JUCE and read back, as the catalogue cache is.
    const auto name = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9 Keys");
    const auto written = juce::JSON::toString (juce::var (juce::Array<juce::var> { name }), true);
    EXPECT_EQ ((*parseBoundedJson (written))[0].toString(), name) << written;
}

TEST (JsonLimitsTest, ZeroCharacterEscapesAreDroppedNotFatal)
{
    // JUCE's parser throws on a zero character: one in any field made a whole catalogue no JSON.
    struct Case
    {
        const char* json;
        const char* key;
        const char* expected; // UTF-8
    };

    const Case cases[] = {
        { R"({"k": "a\u0000b"})",        "k", "ab"           },
        { R"({"k\u0000": "\u0000"})",    "k", ""             },
        { R"({"k": "\u0000\u0000x"})",   "k", "x"            },
        { R"({"k": "\\u0000"})",         "k", "\\u0000"      }, // an escaped backslash: no escape
        { R"({"k": "\ud83d\u0000"})",    "k", "\xed\xa0\xbd" }, // a lone half, then nothing
        { R"({"k": '\u0000é'})",         "k", "\xc3\xa9"     },
        { R"({"k": "\u00001", "n": 2})", "k", "1"            },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto parsed = parseBoundedJson (juce::String::fromUTF8 (c.json));
        ASSERT_TRUE (parsed.has_value());
        ASSERT_TRUE (parsed->isObject());
        EXPECT_EQ ((*parsed)[c.key].toString(), juce::String::fromUTF8 (c.expected));
    }

    EXPECT_TRUE (parseBoundedJson (R"({"k": "\u000"})")->isVoid()) << "a short escape is still no JSON";
}

} // namespace pellory
