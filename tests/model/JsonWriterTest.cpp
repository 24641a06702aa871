#include "model/BoundedJson.h"
#include "model/JsonWriter.h"
#include <gtest/gtest.h>
#include <cmath>

namespace pellory
{
// The hub's files and request bodies are read by other programs (and older hubs): the JSON it
// writes is standard JSON, laid out byte for byte as before.
namespace
{
/** True when every backslash in the text starts an escape that standard JSON knows. */
bool hasOnlyStandardEscapes (const juce::String& text)
{
    const auto s = text.toStdString();

    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] != '\\')
            continue;

        if (i + 1 >= s.size() || std::string ("\"\\/bfnrtu").find (s[i + 1]) == std::string::npos)
            return false;

        ++i;
    }

    return true;
}
} // namespace

TEST (JsonWriterTest, WritesWhatJuceWroteWhereThereIsNoBel)
{
    // installed.json and the catalogue cache of every earlier hub: the same bytes, both layouts.
    const char* texts[] = {
        R"({"vardune": {"version": "1.4.2", "paths": ["/home/demo/.vst3/Vardune.vst3", "C:\\Plug-ins\\V.vst3"]}, "orlune-\u00e9": {"version": "2", "paths": []}})",
        R"({"products": [{"id": "a", "price": {"cents": 1999.5, "big": 9007199254740993, "neg": -12}, "on": true, "off": false, "none": null}], "empty": {}, "list": [[], {}, [1, [2, {}]]]})",
        R"(["tab\there", "cr\rlf\n", "\b\f", "\u0001\u001f\u007f\u0080", "\ud83c\udfb9 keys", "quote \" slash / back \\", "\u202e\u2066"])",
        R"([])",
        R"({})",
        R"([0.1, 1e300, -0.0, 123456789012, 3.141592653589793])",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto value = parseBoundedJson (juce::String::fromUTF8 (text));
        ASSERT_TRUE (value.has_value() && ! value->isVoid());

        for (const bool oneLine : { false, true })
            EXPECT_EQ (toStandardJson (*value, oneLine), juce::JSON::toString (*value, oneLine, 15)) << oneLine;
    }
}

TEST (JsonWriterTest, NumbersPastADoublesRangeReadBackAsTheSameNumber)
{
    // A server's 2E900 parses as infinite: the catalogue cache must give back what the answer said.
    for (const auto* text : { R"({"cents": 2E900})", R"({"cents": -1e400})", R"({"cents": 1e309, "n": 5})" })
    {
        SCOPED_TRACE (text);
        const auto value = parseBoundedJson (juce::String (text));
        ASSERT_TRUE (value.has_value() && value->isObject());
        ASSERT_TRUE (std::isinf ((double) (*value)["cents"]));

        for (const bool oneLine : { false, true })
        {
            const auto written = toStandardJson (*value, oneLine);
            const auto back = parseBoundedJson (written);
            ASSERT_TRUE (back.has_value() && back->isObject()) << written;
            EXPECT_TRUE ((*back)["cents"].isDouble()) << written;
            EXPECT_EQ ((double) (*back)["cents"], (double) (*value)["cents"]) << written;
        }
    }
}

TEST (JsonWriterTest, EveryControlCharacterIsAStandardEscapeThatReadsBack)
{
    juce::String every;

    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        every << juce::String::charToString (c);

    auto* object = new juce::DynamicObject();
    object->setProperty ("id\a", "a\ab");
    object->setProperty ("all", every);
    object->setProperty ("undefined", juce::var::undefined());
    const juce::var value (object);

    for (const bool oneLine : { false, true })
    {
        SCOPED_TRACE (oneLine ? "one line" : "indented");
        const auto written = toStandardJson (value, oneLine);
        EXPECT_TRUE (hasOnlyStandardEscapes (written)) << written;
        EXPECT_TRUE (written.contains ("\"id\\u0007\": \"a\\u0007b\"")) << written;
        EXPECT_TRUE (written.contains ("\"undefined\": null")) << written;

        const auto back = parseBoundedJson (written);
        ASSERT_TRUE (back.has_value());
        EXPECT_EQ ((*back)["id\a"].toString(), "a\ab");
        EXPECT_EQ ((*back)["all"].toString(), every);
    }
}

} // namespace pellory
