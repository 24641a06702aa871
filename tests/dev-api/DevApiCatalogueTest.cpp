/*
 * Exercises the local server's catalogue, download descriptors, archives and news over real HTTP.
 * JSON requests go through the fixture's get with the token from sign-in, while archives go
 * through a bare client that sends none. A product from the catalogue leads to a descriptor, the
 * descriptor to an archive, and each step is compared with the one before it. GoogleTest builds a
 * new fixture, and with it a new server, for each test, so published versions and added news do
 * not leak between tests. Within a test, a reset must be followed by a new sign-in before the next
 * get.
 */
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include <httplib.h>
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
namespace
{
/** The body of a plain GET without authentication, as a hub's download would see it. */
juce::MemoryBlock fetch (const DevApiServer& server, const juce::String& url, int& status)
{
    // The client is bound to host and port, so the base address is cut off and only the path is
    // requested. A URL that does not start from this server leaves an empty path instead of
    // reaching another host.
    httplib::Client client ("127.0.0.1", server.getPort());
    const auto result = client.Get (url.fromFirstOccurrenceOf (server.baseUrl(), false, false).toStdString());
    // Zero stands for no answer at all, which no HTTP status can be confused with. The body is
    // copied because the result ends with this function.
    status = result ? result->status : 0;
    return result ? juce::MemoryBlock (result->body.data(), result->body.size()) : juce::MemoryBlock();
}

// An entry without a platform applies to all of them: for "linux", an entry with no platform is
// kept and one marked "mac" is dropped. A missing member reads as an empty string. The product's
// "install" must be an array, since the pointer is dereferenced unchecked.
juce::Array<juce::var> installEntriesFor (const juce::var& product, const juce::String& platform)
{
    juce::Array<juce::var> entries;

    for (const auto& entry : *product["install"].getArray())
        if (entry["platform"].toString().isEmpty() || entry["platform"].toString() == platform)
            entries.add (entry);

    return entries;
}

class DevApiCatalogueTest : public SandboxTest
{
protected:
    // A fatal assertion here keeps the test body from running, so the tests may rely on a live
    // server and a non-empty token.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        token = server.signIn();
        ASSERT_TRUE (token.isNotEmpty());
    }

    // Reads the token member at the time of the call, so a test that signs in again changes what
    // later calls send.
    juce::var get (const juce::String& path, int& status)
    {
        return server.request ("GET", path, {}, token, &status);
    }

    // Uses EXPECT because fatal assertions need a function returning void. An answer without the
    // array becomes an empty list, so callers can loop over it or check its size without a null
    // pointer.
    juce::Array<juce::var> products (const juce::String& lang = "en")
    {
        int status = 0;
        const auto answer = get ("/v1/products?lang=" + lang, status);
        EXPECT_EQ (status, 200);
        return answer["products"].isArray() ? *answer["products"].getArray() : juce::Array<juce::var>();
    }

    // Constructed before SetUp runs and destroyed before the sandbox base, so the sandbox outlives
    // the server.
    DevApiServer server;
    juce::String token;
};
} // namespace

TEST_F (DevApiCatalogueTest, CatalogueCarriesEveryMemberTheHubReads)
{
    const auto list = products();
    // Fatal, because the first element is indexed further down.
    ASSERT_GE (list.size(), 6);

    juce::StringArray ids;
    // Tallied over the whole list, as the checks after the loop concern the mix of products and
    // not a single one.
    int paid = 0, free = 0, macOnly = 0, withoutPlatform = 0;

    for (const auto& product : list)
    {
        SCOPED_TRACE (product["id"].toString());
        ids.add (product["id"].toString());

        for (const auto* key : { "id", "name", "tagline", "description", "version", "buy_url", "category" })
            EXPECT_TRUE (product[key].isString() && (product[key].toString().isNotEmpty() || juce::String (key) == "image")) << key;

        EXPECT_TRUE (product["category"].toString() == "plugin" || product["category"].toString() == "reaktor");
        EXPECT_EQ (product["price"]["currency"].toString(), "EUR");
        // A parsed whole number may be held in either width; a fractional price or a price given
        // as text fails.
        EXPECT_TRUE (product["price"]["cents"].isInt() || product["price"]["cents"].isInt64());
        EXPECT_TRUE (product["platforms"].isArray());
        // Must stop the test on failure: the inner loop dereferences the array pointer, which is
        // null for anything but an array.
        ASSERT_TRUE (product["install"].isArray());
        EXPECT_FALSE (product.hasProperty ("translations") || product.hasProperty ("archive_payload_kb"))
            << "members meant for the server stay on the server";

        (static_cast<int> (product["price"]["cents"]) > 0 ? paid : free)++;
        // The one-line JSON form lets the whole list be compared as text: ["mac"] counts,
        // ["mac","win"] does not.
        const auto platforms = juce::JSON::toString (product["platforms"], true);
        macOnly += platforms == "[\"mac\"]" ? 1 : 0;

        for (const auto& entry : *product["install"].getArray())
        {
            EXPECT_TRUE (entry["path"].toString().isNotEmpty());
            EXPECT_TRUE (juce::StringArray ({ "vst3", "app", "reaktor" }).contains (entry["to"].toString()));
            // Counts entries that leave the member out, the form installEntriesFor accepts for
            // every platform.
            withoutPlatform += entry.hasProperty ("platform") ? 0 : 1;
        }
    }

    // These ids have to be present, but further products are allowed.
    for (const auto* id : { "vardune", "vardune-quen", "sorel-verb", "mirel-cax", "orlune", "plim-varo" })
        EXPECT_TRUE (ids.contains (id)) << id;

    EXPECT_GT (paid, 0);
    EXPECT_GT (free, 0);
    EXPECT_EQ (macOnly, 1);
    EXPECT_GT (withoutPlatform, 0);

    // The same index is compared in both languages, so the order of products must not depend on
    // the language. The tagline is translated while the name stays as it is.
    const auto french = products ("fr");
    ASSERT_EQ (french.size(), list.size());
    EXPECT_NE (french[0]["tagline"], list[0]["tagline"]) << "French texts where the data has them";
    EXPECT_EQ (french[0]["name"], list[0]["name"]);
}

TEST_F (DevApiCatalogueTest, EveryDescriptorMatchesTheArchiveItServes)
{
    // One folder for each product and platform, so files from one archive cannot satisfy the
    // checks on another.
    const auto unpackRoot = sandbox.root().getChildFile ("unpacked");

    for (const auto& product : products())
    {
        for (const auto& platform : *product["platforms"].getArray())
        {
            const auto id = product["id"].toString();
            SCOPED_TRACE (id + " on " + platform.toString());

            int status = 0;
            const auto descriptor = get ("/v1/download/" + id + "/" + platform.toString(), status);
            ASSERT_EQ (status, 200);

            const auto url = descriptor["url"].toString();
            EXPECT_TRUE (url.startsWith (server.baseUrl() + "/files/")) << url;

            // No token is sent, so this also shows that the descriptor's URL is enough to
            // download. The variable is reused, and the assertion below stops the test before
            // anything is unpacked from a failed answer.
            const auto archive = fetch (server, url, status);
            ASSERT_EQ (status, 200);
            EXPECT_EQ (static_cast<juce::int64> (descriptor["size"]), static_cast<juce::int64> (archive.getSize()));
            // Compared as text, so the descriptor has to give its digest in lower-case hex as JUCE
            // does.
            EXPECT_EQ (descriptor["sha256"].toString(), juce::SHA256 (archive).toHexString());

            const auto folder = unpackRoot.getChildFile (id + "-" + platform.toString());
            // With false the stream reads the block in place, and the zip reads through the
            // stream. The archive must outlive both, which the order of declaration ensures.
            juce::MemoryInputStream stream (archive, false);
            juce::ZipFile zip (stream);
            ASSERT_TRUE (zip.uncompressTo (folder).wasOk());

            EXPECT_TRUE (folder.getChildFile ("VERSION.txt").loadFileAsString().contains (product["version"].toString()));

            const auto entries = installEntriesFor (product, platform.toString());
            // A platform listed as offered must have at least one thing to install.
            EXPECT_FALSE (entries.isEmpty());

            for (const auto& entry : entries)
            {
                const auto item = folder.getChildFile (entry["path"].toString());
                EXPECT_TRUE (item.exists()) << entry["path"].toString();

                const auto kind = entry["to"].toString();
                // A "reaktor" item is a single file with the version written in its text; other
                // kinds are folders with exactly one VERSION.txt at some depth. The file check
                // comes first so that a folder is never read as text.
                const bool carriesVersion = kind == "reaktor"
                                                ? item.existsAsFile() && item.loadFileAsString().contains ("version=" + product["version"].toString())
                                                : item.findChildFiles (juce::File::findFiles, true, "VERSION.txt").size() == 1;
                EXPECT_TRUE (carriesVersion);
                EXPECT_EQ (item.isDirectory(), kind != "reaktor");
                // Only a "vst3" item has a Contents folder; an "app" folder must not have one.
                EXPECT_EQ (item.getChildFile ("Contents").isDirectory(), kind == "vst3");
            }
        }
    }

    int status = 0;
    const auto big = get ("/v1/download/vardune/linux", status);
    EXPECT_GT (static_cast<juce::int64> (big["size"]), 1500 * 1024) << "one archive is large enough to show progress";
}

// Most rows change one thing in a route that works: the product, the platform, its letter case, or
// the number of segments. In the encoded row %2D is a hyphen, so it reaches mirel-cax.
TEST_F (DevApiCatalogueTest, DescriptorRefusesWhatIsNotOffered)
{
    struct Case
    {
        const char* path;
        int status;
    };

    const Case cases[] = {
        { "/v1/download/no-such-product/linux", 404 },
        { "/v1/download/cadrelle/linux",        404 }, // offered on one other platform only
        { "/v1/download/vardune/mac",           404 },
        { "/v1/download/vardune/Linux",         404 },
        { "/v1/download/vardune",               404 },
        { "/v1/download/vardune/linux/extra",   404 },
        { "/v1/download/../files/x/linux",      404 },
        { "/v1/download/mirel%2Dcax/win",       200 }, // the id is percent-decoded
        { "/v1/download/cadrelle/mac",          200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        int status = 0;
        const auto answer = get (c.path, status);
        EXPECT_EQ (status, c.status);

        // A successful answer has no error member, and looking one up yields an empty string, so
        // one comparison covers both outcomes.
        EXPECT_EQ (answer["error"]["code"].toString(), c.status == 404 ? "not_found" : "");
    }

    int status = 0;
    fetch (server, server.baseUrl() + "/files/vardune-9.9.9-linux.zip", status);
    EXPECT_EQ (status, 404) << "only built archives are served";
    fetch (server, server.baseUrl() + "/files/../catalogue.json", status);
    EXPECT_EQ (status, 404);
}

TEST_F (DevApiCatalogueTest, PublishingAVersionChangesCatalogueDescriptorAndArchive)
{
    int status = 0;
    // Kept to the end: first the new digest must differ from it, and after the reset the old one
    // must return.
    const auto before = get ("/v1/download/vardune-quen/win", status);

    server.control ("POST", "/dev/publish", makeJsonObject ({
                                                { "id",      "vardune-quen" },
                                                { "version", "2.1.0"        }
    }),
                    &status);
    ASSERT_EQ (status, 200);

    for (const auto& product : products())
    {
        if (product["id"].toString() == "vardune-quen")
        {
            EXPECT_EQ (product["version"].toString(), "2.1.0");
        }
    }

    const auto after = get ("/v1/download/vardune-quen/win", status);
    EXPECT_NE (after["sha256"], before["sha256"]);
    EXPECT_TRUE (after["url"].toString().contains ("2.1.0"));

    const auto archive = fetch (server, after["url"].toString(), status);
    juce::MemoryInputStream stream (archive, false);
    juce::ZipFile zip (stream);
    const auto* version = zip.getEntry ("VERSION.txt");
    // Fatal, because the entry pointer is dereferenced next and is null when the archive lacks the
    // file.
    ASSERT_NE (version, nullptr);
    // The caller owns the returned stream, hence the unique_ptr.
    std::unique_ptr<juce::InputStream> text (zip.createStreamForEntry (*version));
    EXPECT_TRUE (text->readEntireStreamAsString().contains ("2.1.0"));

    // A client that took its descriptor just before a publish can still finish its download.
    fetch (server, before["url"].toString(), status);
    EXPECT_EQ (status, 200) << "an older descriptor's archive is still served";

    // A malformed version answers 400 and an unknown id 404. Only the first element names the
    // tuple type; the others are converted to it.
    for (const auto& [what, body, expected] : {
             std::tuple<const char*, juce::var, int> { "version with a path", makeJsonObject ({ { "id", "vardune" }, { "version", "../../evil" } }), 400 },
             { "empty version",       makeJsonObject ({ { "id", "vardune" }, { "version", "" } }),           400 },
             { "unknown product",     makeJsonObject ({ { "id", "nope" }, { "version", "1.0.0" } }),         404 }
    })
    {
        SCOPED_TRACE (what);
        server.control ("POST", "/dev/publish", body, &status);
        EXPECT_EQ (status, expected);
    }

    server.control ("POST", "/dev/reset");
    // The descriptor route is asked with this token, so it is renewed before the comparison.
    token = server.signIn();
    const auto reset = get ("/v1/download/vardune-quen/win", status);
    EXPECT_EQ (reset["sha256"], before["sha256"]) << "archives are deterministic and reset brings the start version back";
}

TEST_F (DevApiCatalogueTest, NewsIsNewestFirstAndGrowsAtTheTop)
{
    int status = 0;
    // Copied out of the answer, which is a temporary, so the list remains for comparison after the
    // news has grown.
    const auto news = *get ("/v1/news", status)["news"].getArray();
    ASSERT_GE (news.size(), 4);

    int emptyUrls = 0;

    for (int i = 0; i < news.size(); ++i)
    {
        SCOPED_TRACE (news[i]["id"].toString());
        EXPECT_TRUE (news[i]["title"].toString().isNotEmpty());
        EXPECT_TRUE (news[i]["body"].toString().isNotEmpty());
        EXPECT_TRUE (news[i]["url"].toString().isEmpty() || news[i]["url"].toString().startsWith ("https://"));
        emptyUrls += news[i]["url"].toString().isEmpty() ? 1 : 0;

        if (i > 0)
        {
            // Strictly greater: two items with the same time would leave their order undefined and
            // fail here.
            EXPECT_GT (static_cast<juce::int64> (news[i - 1]["created_at"]), static_cast<juce::int64> (news[i]["created_at"]));
        }
    }

    // Exactly one item comes without a link, so that case is present in the start data.
    EXPECT_EQ (emptyUrls, 1);

    server.control ("POST", "/dev/news", makeJsonObject ({
                                             { "id",         "fresh"              },
                                             { "title",      "Fresh"              },
                                             { "body",       "Hot off the press." },
                                             { "url",        ""                   },
                                             { "created_at", 1900000000           }
    }),
                    &status);
    EXPECT_EQ (status, 200);

    const auto grown = *get ("/v1/news", status)["news"].getArray();
    ASSERT_EQ (grown.size(), news.size() + 1);
    EXPECT_EQ (grown[0]["id"].toString(), "fresh");
    EXPECT_EQ (static_cast<juce::int64> (grown[0]["created_at"]), 1900000000);

    server.control ("POST", "/dev/reset");
    token = server.signIn();
    // The added item is gone: four items would have grown to five and be four again.
    EXPECT_EQ (get ("/v1/news", status)["news"].size(), news.size());
}

} // namespace pellory
