/*
 * Checks how news is read from JSON and how the marker file decides whether some of it is unseen.
 * parseNews() is tried alone on a table of elements. The marker tests go through NewsHub:
 * receive() scripts the answers and refreshes on the calling thread, markSeen() stores the first
 * item's date, and hasUnseenNews() compares that date with the list. The marker on disk is the
 * state they share, so a second NewsHub on the same root finds what the first one wrote.
 */
#include "support/ScriptedTransport.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"

namespace pellory
{
namespace
{
// Puts these fields into one string, so a single comparison covers them and a failure prints them
// together.
juce::String describe (const NewsItem& n)
{
    return "id=" + n.id + " title=" + n.title + " body=" + n.body + " url=" + n.url
           + " at=" + juce::String (n.createdAt);
}

// Builds the server's answer with one item per date, in the order given and not sorted, since the
// tests depend on which item comes first. The dates 1700000000 and 1600000000 give items "n1" and
// "n2" in that order.
juce::String newsAnswer (std::initializer_list<juce::int64> dates)
{
    juce::StringArray items;
    int i = 0;

    for (auto date : dates)
        items.add (R"({"id":"n)" + juce::String (++i) + R"(","title":"T","created_at":)" + juce::String (date) + "}");

    return R"({"news":[)" + items.joinIntoString (",") + "]}";
}

/** A Controller whose refreshes get a fixed catalogue and whatever news the test sets. */
struct NewsHub
{
    explicit NewsHub (const juce::File& root) : controller (scriptedSettings (root, script)) {}

    void receive (const juce::String& newsBody, int status = 200)
    {
        // The catalogue is empty but must succeed, because a failed one skips the news and
        // newsBody would not be read.
        script.route ("/v1/products", 200, R"({"products":[]})");
        script.route ("/v1/news", status, newsBody);
        controller.refreshCatalogue();
    }

    juce::File marker() const { return controller.getNewsSeenFile(); }

    /** Marks the news seen and waits for the marker's write on the pool. */
    void markSeen()
    {
        controller.markNewsSeen();
        runMessageLoopUntil ([this] { return controller.getBusyCount() == 0; });
    }

    // Declared before the controller on purpose: members are built in this order and destroyed in
    // reverse, so the transport is there before the controller and outlives it.
    ScriptedTransport script;
    Controller controller;
};
} // namespace

TEST (NewsTest, ItemsFromJson)
{
    struct Case
    {
        const char* name;
        const char* element;
        const char* expected;
    };

    // 4102444800 lies above the largest signed 32-bit value, 2147483647, so it needs a 64-bit
    // date. 1e300 fits no integer type, and 253402300799 is the last second of the year 9999 in
    // UTC.
    const Case cases[] = {
        { "every member",                                R"({"id":"n1","title":"Out now","body":"Text","url":"https://q.test/n1","created_at":1717000000,"x":1})",
         "id=n1 title=Out now body=Text url=https://q.test/n1 at=1717000000"                                                                                                                               },
        { "beyond 32 bits",                              R"({"created_at":4102444800})",                                                                           "id= title= body= url= at=4102444800"   },
        { "date text counts as missing",                 R"({"created_at":"2024-05-01T10:00:00Z"})",                                                               "id= title= body= url= at=0"            },
        { "decimal text counts as missing",              R"({"created_at":"1700000000"})",                                                                         "id= title= body= url= at=0"            },
        { "far beyond any date is clamped to year 9999", R"({"created_at":1e300})",                                                                                "id= title= body= url= at=253402300799" },
        { "fraction truncated",                          R"({"created_at":1700000000.9})",                                                                         "id= title= body= url= at=1700000000"   },
        { "missing members",                             "{}",                                                                                                     "id= title= body= url= at=0"            },
        { "not an object is kept empty",                 "42",                                                                                                     "id= title= body= url= at=0"            },
        { "numbers where text belongs count as missing", R"({"id":5,"url":""})",                                                                                   "id= title= body= url= at=0"            },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // parseNews() takes the array itself, so each element is wrapped in brackets. The size of
        // 1 holds for "42" too: an unusable element keeps its place instead of being dropped.
        const auto items = parseNews (juce::JSON::parse ("[" + juce::String::fromUTF8 (c.element) + "]"));
        ASSERT_EQ (items.size(), 1);
        EXPECT_EQ (describe (items[0]), c.expected);
    }

    // The whole answer object is refused even though it contains the array; the caller has to pass
    // the "news" member.
    EXPECT_TRUE (parseNews (juce::JSON::parse (R"({"news":[]})")).isEmpty()) << "not an array";
    EXPECT_TRUE (parseNews ({}).isEmpty());
}

using NewsSeenTest = SandboxTest;

TEST_F (NewsSeenTest, MarkerFollowsTheFirstItem)
{
    NewsHub hub (sandbox.root());

    EXPECT_FALSE (hub.controller.hasUnseenNews()) << "no news yet";
    hub.markSeen();
    EXPECT_FALSE (hub.marker().exists()) << "nothing to mark";

    hub.receive (newsAnswer ({ 1700000000, 1600000000 }));
    // News is unseen when the first item's date is greater than the marker, and a missing marker
    // counts as 0: 1700000000 > 0.
    EXPECT_TRUE (hub.controller.hasUnseenNews()) << "no marker yet";

    hub.markSeen();
    EXPECT_EQ (hub.marker().loadFileAsString(), "1700000000") << "decimal text, no line end";
    EXPECT_FALSE (hub.controller.hasUnseenNews());

    // An item newer than the marker but not on top does not count.
    hub.receive (newsAnswer ({ 1700000000, 1800000000 }));
    EXPECT_FALSE (hub.controller.hasUnseenNews());

    // A newer item on top does.
    hub.receive (newsAnswer ({ 1750000000, 1700000000 }));
    EXPECT_TRUE (hub.controller.hasUnseenNews());
    hub.markSeen();
    EXPECT_EQ (hub.marker().loadFileAsString(), "1750000000");
    EXPECT_FALSE (hub.controller.hasUnseenNews());

    // A failed news request keeps the list.
    hub.receive ({}, 503);
    EXPECT_EQ (hub.controller.getNews().size(), 2);

    // An empty list shows nothing new and leaves the marker alone.
    hub.receive (R"({"news":[]})");
    EXPECT_TRUE (hub.controller.getNews().isEmpty());
    EXPECT_FALSE (hub.controller.hasUnseenNews());
    // With no first item there is no date to store. Writing 0 here would make news that was
    // already seen count as unseen when it comes back.
    hub.markSeen();
    EXPECT_EQ (hub.marker().loadFileAsString(), "1750000000");
}

TEST_F (NewsSeenTest, MarkerIsReadAtEveryCall)
{
    NewsHub hub (sandbox.root());
    hub.receive (newsAnswer ({ 1700000000 }));
    hub.markSeen();
    ASSERT_FALSE (hub.controller.hasUnseenNews());

    // Another account, or another run, may have moved the marker back.
    ASSERT_TRUE (hub.marker().replaceWithText ("100"));
    // 100 is below 1700000000, so the answer changes without a refresh or any call that tells the
    // controller about the file. A marker value kept in memory would still say seen.
    EXPECT_TRUE (hub.controller.hasUnseenNews());
}

TEST_F (NewsSeenTest, MarkerTextIsReadAsItsLeadingNumber)
{
    struct Case
    {
        const char* name;
        const char* marker; // nullptr: no file
        bool unseen; // against a first item dated 1700000000
    };

    // The comparison is strict: 1699999999 leaves the item unseen, 1700000000 does not.
    // "2024-05-01" reads as 2024, far below the item's date. A number beyond 64 bits must stop at
    // the limit, 9223372036854775807, since one that wrapped round could land on either side.
    const Case cases[] = {
        { "no file",                                           nullptr,                    true  },
        { "empty file",                                        "",                         true  },
        { "malformed counts as zero",                          "seen",                     true  },
        { "older",                                             "1699999999",               true  },
        { "same",                                              "1700000000",               false },
        { "newer",                                             "1800000000",               false },
        { "leading white space and a line end",                " \t1700000000\r\n",        false },
        { "trailing text ignored",                             "1700000000 seconds",       false },
        { "explicit plus sign",                                "+1700000000",              false },
        { "negative",                                          "-1700000000",              true  },
        { "digits after a letter are not read",                "x1800000000",              true  },
        { "a date text reads as its year",                     "2024-05-01",               true  },
        { "too long for 64 bits stays at the largest value",   "99999999999999999999999",  false },
        { "too long and negative stays at the smallest value", "-99999999999999999999999", true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NewsHub hub (sandbox.root());
        hub.receive (newsAnswer ({ 1700000000 }));
        // The cases share one sandbox root, so a marker from the case before would still be there.
        // Removing it keeps the "no file" case independent of its place in the table.
        hub.marker().deleteFile();

        if (c.marker != nullptr)
        {
            ASSERT_TRUE (hub.marker().replaceWithText (c.marker));
        }

        EXPECT_EQ (hub.controller.hasUnseenNews(), c.unseen);
    }
}

TEST_F (NewsSeenTest, MarkingCreatesTheHubFolder)
{
    NewsHub hub (sandbox.root());
    hub.receive (newsAnswer ({ -5 }));
    // Takes away the folder as well as any marker in it, so the write below has to create the
    // folder first.
    ASSERT_TRUE (hub.marker().getParentDirectory().deleteRecursively());

    EXPECT_FALSE (hub.controller.hasUnseenNews()) << "a date before 1970 is older than no marker (0)";
    // Marking stores the first item's date even though nothing counted as unseen, which moves the
    // marker from an implied 0 down to -5.
    hub.markSeen();
    EXPECT_EQ (hub.marker().loadFileAsString(), "-5");
}

} // namespace pellory
