/*
 * Pins down the text rules an installation relies on: which relative paths are accepted, which
 * item name a path yields, how ids and versions become file names or URL segments, and when a
 * version counts as newer. Every test walks a table of inputs and expected results and passes each
 * row to one function, with a trace that identifies the failing row. Nothing is read from or
 * written to disk, and the rows do not depend on each other.
 */
#include "model/Version.h"
#include "server/PathSegment.h"
#include "installer/FileNames.h"
#include "installer/SafePaths.h"
#include <gtest/gtest.h>

namespace pellory
{
TEST (InstallRulesTest, SafeRelativePaths)
{
    struct Case
    {
        const char* path;
        bool safe;
    };
    // Two dots in a row are refused wherever they stand, so "a..b" fails although none of its
    // components climbs. Single dots, a leading dot and a trailing slash are fine. Backslashes and
    // colons are refused on every platform, even where they are legal in file names.
    const Case cases[] = {
        { "Vardune.vst3",             true  },
        { "Plugins/Vardune.vst3",     true  },
        { "Plugins/Some Synth.vst3/", true  },
        { ".hidden",                  true  },
        { "a.b.c",                    true  },
        { "",                         false },
        { "/Vardune.vst3",            false },
        { "\\Vardune.vst3",           false },
        { "..",                       false },
        { "../Vardune.vst3",          false },
        { "Plugins/../Vardune.vst3",  false },
        { "Plugins/..",               false },
        { "a..b",                     false },
        { "C:/Vardune.vst3",          false },
        { "Plugins:Vardune",          false },
        { "Plugins\\Vardune.vst3",    false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (isSafeRelativePath (c.path), c.safe);
    }
}

TEST (InstallRulesTest, ItemNameIsTheLastRealComponent)
{
    struct Case
    {
        const char* path;
        const char* name;
    };
    // Trailing and doubled slashes are skipped, but a final "." is not: "Plugins/." gives an empty
    // name, not "Plugins". An empty result therefore means that the path names no item.
    const Case cases[] = {
        { "Vardune.vst3",          "Vardune.vst3" },
        { "Plugins/Vardune.vst3",  "Vardune.vst3" },
        { "Plugins/Vardune.vst3/", "Vardune.vst3" },
        { "Plugins//Vardune.vst3", "Vardune.vst3" },
        { "Plugins/.",             ""             },
        { ".",                     ""             },
        { "/",                     ""             },
        { "",                      ""             },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (itemNameOf (c.path), c.name);
    }
}

TEST (InstallRulesTest, ServerTextsBecomeSingleFileNames)
{
    struct Case
    {
        const char* name;
        // A juce::String and not a const char*, because its plain constructor expects ASCII and
        // the accented row has to go through fromUTF8().
        juce::String text;
        juce::String fileName;
    };
    // Each unwanted character is replaced by one underscore, so non-empty texts keep their length.
    // In "../../etc/passwd" each ".." becomes "_." and each slash "_", which gives
    // "_.__._etc_passwd". Texts made only of dots turn wholly into underscores, and an empty text
    // becomes "_" so that there is always a name.
    const Case cases[] = {
        { "plain id",           "vardune",                                                                                      "vardune"                              },
        { "version",            "1.4.2",                                                                                        "1.4.2"                                },
        { "accents kept",       juce::String::fromUTF8 ("mirel-cax-é"),                                                         juce::String::fromUTF8 ("mirel-cax-é") },
        { "separators",         "../../etc/passwd",                                                                             "_.__._etc_passwd"                     },
        { "backslash",          "..\\x",                                                                                        "_._x"                                 },
        { "drive",              "C:x",                                                                                          "C_x"                                  },
        { "only dots",          "..",                                                                                           "__"                                   },
        { "three dots",         "...",                                                                                          "___"                                  },
        { "dot at either end",  ".hidden.",                                                                                     "_hidden_"                             },
        { "control characters", juce::String ("a") + juce::String::charToString (10) + "b" + juce::String::charToString (0x7f), "a_b_"                                 },
        { "empty",              "",                                                                                             "_"                                    },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = makeSingleFileName (c.text);
        EXPECT_EQ (name, c.fileName);
        // These checks hold for any input and do not use the expected text, so a new row with a
        // badly chosen expectation still fails.
        EXPECT_FALSE (name.containsAnyOf ("/\\:"));
        EXPECT_FALSE (name.contains ("..") || name.startsWithChar ('.') || name.endsWithChar ('.'));
        // getChildFile() resolves ".." and separators, so a name that kept them would end up with
        // another parent. Only paths are computed; /base need not exist.
        EXPECT_EQ (juce::File ("/base").getChildFile (name).getParentDirectory(), juce::File ("/base"));
    }
}

TEST (InstallRulesTest, ProductIdsArePercentEncodedAsOnePathSegment)
{
    struct Case
    {
        const char* name;
        juce::String id;
        const char* segment;
    };
    // Dots are encoded only when they are the entire id, since "." and ".." as whole segments have
    // a special meaning in a URL; "a..b" stays as it is. The percent sign itself becomes %25,
    // which keeps decoding unambiguous. Escapes are made per UTF-8 byte, so one accented letter
    // gives two. An empty id stays empty, unlike in makeSingleFileName().
    const Case cases[] = {
        { "plain",              "vardune-quen_2.0~x",         "vardune-quen_2.0~x" },
        { "slash",              "a/b",                        "a%2Fb"              },
        { "climb",              "..",                         "%2E%2E"             },
        { "single dot",         ".",                          "%2E"                },
        { "dots inside a name", "a..b",                       "a..b"               },
        { "query and fragment", "a?b#c",                      "a%3Fb%23c"          },
        { "space and percent",  "a b%",                       "a%20b%25"           },
        { "non-ASCII as UTF-8", juce::String::fromUTF8 ("é"), "%C3%A9"             },
        { "empty",              "",                           ""                   },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (percentEncodePathSegment (c.id), c.segment);
    }
}

TEST (InstallRulesTest, NewerVersionComparesNumericTokens)
{
    struct Case
    {
        const char* candidate;
        const char* installed;
        bool newer;
    };
    // Tokens are compared as numbers, so 10 beats 9 in "1.2.10". Missing or empty tokens count as
    // 0: "1.2" and "1.2.0" are equal, and "1..2" reads as 1.0.2, newer than 1.0.1 but not than
    // 1.0.2. A suffix such as "-beta" does not make a version newer, "v2" is not read as 2, and a
    // leading space does no harm.
    const Case cases[] = {
        { "1.2.10",   "1.2.9",  true  },
        { "1.2",      "1.2.0",  false },
        { "1.10",     "1.9.9",  true  },
        { "2.0-beta", "2.0",    false },
        { "1.0",      "",       true  },
        { "",         "",       false },
        { "1.2.9",    "1.2.10", false },
        { "1.2.0",    "1.2",    false },
        { "1.2.1",    "1.2",    true  },
        { "1..2",     "1.0.1",  true  },
        { "1..2",     "1.0.2",  false },
        { "",         "0.0",    false },
        { "0.1",      "",       true  },
        { "2",        "10",     false },
        { "v2",       "1",      false },
        { " 3",       "2",      true  },
        { "-1",       "0",      false },
        { "1.0.0.1",  "1",      true  },
        { "1.4.2",    "1.4.2",  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.candidate) + " vs " + c.installed);
        // The candidate comes first and has to be strictly newer; equal versions give false in
        // either order.
        EXPECT_EQ (isNewerVersion (c.candidate, c.installed), c.newer);
    }
}

} // namespace pellory
