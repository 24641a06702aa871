/*
 * Checks how product JSON becomes Product records and how a catalogue refresh moves them through
 * memory, cache file and news. The plain tests send JSON text through the bounded reader and
 * parseCatalogue, then compare one-line descriptions or lists of ids. The refresh tests run a
 * Controller on a sandbox folder with scripted answers, calling refreshCatalogue directly, so its
 * effects can be checked on the next line. Whatever should be on disk at start has to be written
 * before the Controller is built, because it shows the cached list before any request.
 */
#include "model/BoundedJson.h"
#include "model/PlatformTag.h"
#include "support/ScriptedTransport.h"
#include "support/Sandbox.h"

namespace pellory
{
namespace
{
/** Every field of a product on one line, so a table row shows the whole record. */
juce::String describe (const Product& p)
{
    // Each install entry becomes "path>to", so an entry with both parts empty shows as ">" and
    // stays distinct from an empty list, "[]".
    juce::StringArray entries;

    for (const auto& e : p.install)
        entries.add (e.path + ">" + e.to);

    // The tables compare this text character by character, so a new field or a changed separator
    // here means changing each expected line as well.
    return "id=" + p.id + " name=" + p.name + " tagline=" + p.tagline + " description=" + p.description
           + " version=" + p.version + " buy=" + p.buyUrl + " image=" + p.image + " currency=" + p.currency
           + " category=" + p.category + " cents=" + juce::String (p.priceCents)
           + " here=" + (p.availableHere ? "yes" : "no") + " install=[" + entries.joinIntoString (";") + "]";
}

/** Replaces the platform placeholder "@here" with this build's platform word. */
juce::String withPlatform (const juce::String& json)
{
    // Replaces every occurrence, wherever it stands in the text, so test data can use "@here" only
    // where the platform word is meant.
    return json.replace ("@here", platformTag());
}

// Takes the text of the product list itself, not of a whole answer. When the reader yields no
// value, a void var goes to parseCatalogue instead, so unreadable text is tested as an empty
// result and not as a crash.
juce::Array<Product> parse (const juce::String& productsJson)
{
    // Read as every answer and cache is: through the bounded reader.
    return parseCatalogue (parseBoundedJson (withPlatform (productsJson)).value_or (juce::var()));
}

// Builds an answer in the shape the server sends, which is also the shape of the cache file, so
// the tests use it for both. For "old" it gives {"products":[{"id":"old","name":"Name old"}]}. The
// ids are pasted in without escaping and must hold no quote or backslash.
juce::String productsAnswer (std::initializer_list<const char*> ids)
{
    // Joining the items with commas leaves no trailing comma, and an empty list of ids would still
    // give a valid empty array.
    juce::StringArray items;

    for (auto* id : ids)
        items.add (R"({"id":")" + juce::String (id) + R"(","name":"Name )" + juce::String (id) + "\"}");

    return R"({"products":[)" + items.joinIntoString (",") + "]}";
}

// Keeps order and duplicates, so one comparison of the result checks which products are there, how
// many and in what sequence.
juce::StringArray idsOf (const juce::Array<Product>& products)
{
    juce::StringArray ids;

    for (const auto& p : products)
        ids.add (p.id);

    return ids;
}
} // namespace

// Each row parses a single product and compares the whole record, so a wrong value in a field the
// row is not about fails too. For install entries, a missing or empty platform means every
// platform, while another platform's word drops the entry: of A, B, C and D in the table, only A
// goes. Install entries are filtered apart from "platforms", so that row lists three of them with
// here=no.
TEST (CatalogueTest, ProductRecordFromJson)
{
    struct Case
    {
        // Printed through SCOPED_TRACE when a check in the row fails.
        const char* name;
        // One product object without the surrounding array, which the loop adds.
        const char* element;
        // The complete line from describe, including the defaults of members the row leaves out.
        const char* expected;
    };

    // Text for cents counts as a number only if it is an optional minus, digits and, after a
    // point, more digits: "49.99" gives 49, while "49.", " 49" and "1e3" give 0. Fractions are
    // cut, not rounded, so 1999.9 gives 1999. The large value is 2 to the power 64 plus 5: wrapped
    // round it would pass as a price of 5, so the rows demand the largest 32-bit int, 2147483647,
    // for both the number and the string form.
    const Case cases[] = {
        { "every member",
         R"({"id":"vardune","name":"Vardune","tagline":"Warm","description":"Long text","version":"1.2.0",
              "buy_url":"https://shop.test/vardune","image":"vardune.png","category":"plugin",
              "price":{"currency":"EUR","cents":4900},"platforms":["@here"],
              "install":[{"platform":"@here","path":"Plugins/Vardune.vst3","to":"vst3"}],"extra":1})",
         "id=vardune name=Vardune tagline=Warm description=Long text version=1.2.0 buy=https://shop.test/vardune"
          " image=vardune.png currency=EUR category=plugin cents=4900 here=yes install=[Plugins/Vardune.vst3>vst3]"                         },
        { "only an id: defaults",
         R"({"id":"x"})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "empty category is a plug-in",
         R"({"id":"x","category":""})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "reaktor category kept",
         R"({"id":"x","category":"reaktor"})",
         "id=x name= tagline= description= version= buy= image= currency= category=reaktor cents=0 here=no install=[]"                      },
        { "cents with a fraction are truncated",
         R"({"id":"x","price":{"currency":"EUR","cents":1999.9}})",
         "id=x name= tagline= description= version= buy= image= currency=EUR category=plugin cents=1999 here=no install=[]"                 },
        { "cents as a string of digits read as that number",
         R"({"id":"x","price":{"cents":"1500"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=1500 here=no install=[]"                    },
        { "cents as a decimal string are truncated",
         R"({"id":"x","price":{"cents":"49.99"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=49 here=no install=[]"                      },
        { "cents as a negative string",
         R"({"id":"x","price":{"cents":"-1"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=-1 here=no install=[]"                      },
        { "cents as a string beyond 64 bits are clamped",
         R"({"id":"x","price":{"cents":"18446744073709551621"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=2147483647 here=no install=[]"              },
        { "cents as words count as missing",
         R"({"id":"x","price":{"cents":"12 euros"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents as an empty string count as missing",
         R"({"id":"x","price":{"cents":""}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents with a space count as missing",
         R"({"id":"x","price":{"cents":" 49"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents with an exponent count as missing",
         R"({"id":"x","price":{"cents":"1e3"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents as hexadecimal count as missing",
         R"({"id":"x","price":{"cents":"0x31"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents ending in a point count as missing",
         R"({"id":"x","price":{"cents":"49."}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents as a lone sign count as missing",
         R"({"id":"x","price":{"cents":"-"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "cents with two signs count as missing",
         R"({"id":"x","price":{"cents":"--5"}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "numbers, booleans and objects where text belongs count as missing",
         R"({"id":"x","version":2,"name":true,"tagline":{"a":1},"install":[{"path":5,"to":["vst3"]}]})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[>]"                      },
        { "cents beyond 64 bits are clamped, not wrapped round",
         R"({"id":"x","price":{"cents":18446744073709551621}})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=2147483647 here=no install=[]"              },
        { "platform word compared exactly",
         R"({"id":"x","platforms":["WIN","Win","LINUX","Linux","MAC","Mac"]})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "platform word among others",
         R"({"id":"x","platforms":["other","@here","more"]})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=yes install=[]"                      },
        { "platforms not an array",
         R"({"id":"x","platforms":"@here"})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[]"                       },
        { "install entries for this platform and for all",
         R"({"id":"x","install":[{"platform":"elsewhere","path":"A","to":"vst3"},
                                   {"path":"B","to":"reaktor"},
                                   {"platform":"@here","path":"C","to":"app"},
                                   {"platform":"","path":"D","to":"vst3"}]})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[B>reaktor;C>app;D>vst3]" },
        { "install entry without path or kind is kept empty",
         R"({"id":"x","install":[{}]})",
         "id=x name= tagline= description= version= buy= image= currency= category=plugin cents=0 here=no install=[>]"                      },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The brackets turn the row's object into the list that parseCatalogue reads.
        const auto products = parse ("[" + juce::String::fromUTF8 (c.element) + "]");
        // Ends the whole test if the product was dropped or doubled, since the next line describes
        // element 0 and would otherwise compare a record that is not there.
        ASSERT_EQ (products.size(), 1);
        // The expected text goes through the same replacement, so a row may use the placeholder on
        // either side.
        EXPECT_EQ (describe (products[0]), withPlatform (c.expected));
    }
}

TEST (CatalogueTest, PlatformWordIsThisBuildsOwn)
{
    // Whatever the build, a catalogue entry for another platform's word is not offered here.
    const auto products = parse (R"([{"id":"x","platforms":["win","linux","mac"]},
                                     {"id":"y","platforms":["@here"]}])");
    // Both products stay in the list whether or not they are offered here; availability is a flag
    // on the record, not a filter.
    ASSERT_EQ (products.size(), 2);
    // Lists all three words, so it is offered on whichever of these platforms the test is built
    // for.
    EXPECT_TRUE (products[0].availableHere);
    EXPECT_TRUE (products[1].availableHere);

    // Taking out this build's own word leaves the foreign ones: a build whose word is "win" keeps
    // "linux" and "mac".
    juce::StringArray others { "win", "linux", "mac" };
    others.removeString (platformTag());
    // The separator closes one JSON string and opens the next, and the outer pieces supply the
    // first and last quote, giving ["linux","mac"] in that example.
    const auto elsewhere = parse (R"([{"id":"z","platforms":[")" + others.joinIntoString ("\",\"") + "\"]}]");
    EXPECT_FALSE (elsewhere[0].availableHere);
}

// An id is the one member a product cannot do without. Elements lacking it are skipped one by one
// and do not spoil their neighbours, while repeated ids are passed on as they come.
TEST (CatalogueTest, ListKeepsOrderAndDuplicatesAndDropsProductsWithoutId)
{
    struct Case
    {
        const char* name;
        const char* json;
        // The ids expected to survive, in order; empty where the input yields no products.
        juce::StringArray ids;
    };

    // A lone product object is not taken as a list of one, so the "not an array" row expects
    // nothing although its id is valid. In the mixed row the number, text, null and nested array
    // all go and only "d" remains.
    const Case cases[] = {
        { "order and duplicates",                  R"([{"id":"b"},{"id":"a"},{"id":"b"}])",      { "b", "a", "b" } },
        { "empty and missing ids dropped",         R"([{"id":""},{"name":"no id"},{"id":"c"}])", { "c" }           },
        { "elements that are not objects dropped", R"([3,"text",null,[1],{"id":"d"}])",          { "d" }           },
        { "not an array",                          R"({"id":"e"})",                              {}                },
        { "void",                                  "",                                           {}                },
        { "empty array",                           "[]",                                         {}                },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (idsOf (parse (c.json)), c.ids);
    }
}

using CatalogueRefreshTest = SandboxTest;

// Follows one good refresh from the requests to the cache file and on to a second Controller that
// starts from that file.
TEST_F (CatalogueRefreshTest, SuccessfulRefreshWritesTheWholeAnswerOnOneLine)
{
    // The region is cut off and the rest put in lower case, so "DE-ch" must appear in the request
    // below as lang=de.
    sandbox.setEnv ("QVZ_LANG", juce::String ("DE-ch"));
    // Declared ahead of the controller, so it is destroyed after it.
    ScriptedTransport script;
    const auto settings = scriptedSettings (sandbox.root(), script);

    // The answer spans several lines, which gives the one-line check on the cache something to
    // prove. In the raw string \n stays a JSON escape and turns into a line break only when
    // parsed. The members "future" and "generated", the product with an empty id and the
    // fractional price show what is kept in the file but dropped or cut in the list.
    const juce::String answer = R"({"products":[{"id":"a","description":"line one\nline two","future":{"x":[1,2]}},
                                                {"id":"","name":"dropped"},{"id":"b","price":{"cents":12.5}}],
                                    "generated":"today"})";
    script.route ("/v1/products", 200, answer);
    script.route ("/v1/news", 200, R"({"news":[{"id":"n1","created_at":1700000000}]})");

    {
        // The inner scope destroys this controller before the file is examined and the next one
        // starts.
        Controller controller (settings);
        // Building a controller creates nothing on disk; the folder appears with the first cache
        // write.
        EXPECT_FALSE (settings.hubFolder.exists());

        controller.refreshCatalogue();

        // The order matters here: the catalogue is asked for first and the news follows it.
        EXPECT_EQ (script.callLines(), juce::StringArray ({ "GET http://api.test/v1/products?lang=de []",
                                                            "GET http://api.test/v1/news []" }));
        // The product with the empty id is missing from the list, yet the comparison with the
        // whole answer below needs it in the file.
        EXPECT_EQ (idsOf (controller.getProducts()), juce::StringArray ({ "a", "b" }));
        EXPECT_EQ (controller.getNews().size(), 1);
        EXPECT_FALSE (controller.isOffline());
    }

    const auto cache = settings.hubFolder.getChildFile ("catalog.cache.json");
    const auto written = cache.loadFileAsString();
    EXPECT_FALSE (written.containsAnyOf ("\r\n")) << "one line";
    // Compares with JUCE's own one-line form, written with up to 15 decimal places, so 12.5 must
    // reach the file unrounded.
    EXPECT_EQ (written, juce::JSON::toString (juce::JSON::parse (answer), true, 15)) << "the whole answer, as parsed";
    EXPECT_TRUE (written.contains ("\"generated\"")) << "members the hub does not read are kept";
    // The temporary file beside the cache must be gone once the write is done.
    EXPECT_FALSE (cache.getParentDirectory().getChildFile (".catalog.cache.json.tmp").exists());

    // The next start shows the cached list before any request.
    ScriptedTransport silent;
    // Same sandbox folder but a transport without routes, so the products checked below can only
    // come from the cache.
    Controller next (scriptedSettings (sandbox.root(), silent));
    const auto products = next.getProducts();
    // Must hold before the elements are read by index below.
    ASSERT_EQ (idsOf (products), juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (products[0].description, "line one\nline two");
    // The cache holds 12.5 and the cut to whole cents happens again on reading.
    EXPECT_EQ (products[1].priceCents, 12);
    EXPECT_TRUE (next.getNews().isEmpty()) << "news is never cached";
    EXPECT_TRUE (silent.calls().empty());
}

// Control characters are the hard case: a bell must survive the way to the file and back, and a
// zero character must not cut off or break the text.
TEST_F (CatalogueRefreshTest, CacheIsStandardJsonWhateverTheAnswerHolds)
{
    ScriptedTransport script;
    const auto settings = scriptedSettings (sandbox.root(), script);
    // In a raw string both escapes reach the JSON reader as written; the compiler does not turn
    // them into control characters first.
    script.route ("/v1/products", 200, R"({"products":[{"id":"bell\u0007","name":"no\u0000 zero"}]})");
    script.route ("/v1/news", 200, R"({"news":[]})");

    {
        Controller controller (settings);
        controller.refreshCatalogue();
        ASSERT_FALSE (controller.isOffline()) << "a zero character does not break the answer";
        ASSERT_EQ (idsOf (controller.getProducts()), juce::StringArray ({ "bell\a" }));
        // Only the zero character goes; the text after it, " zero", is kept.
        EXPECT_EQ (controller.getProducts()[0].name, "no zero");
    }

    const auto written = settings.hubFolder.getChildFile ("catalog.cache.json").loadFileAsString();
    // The blank after the colon belongs to the one-line form in which the cache is written.
    EXPECT_TRUE (written.contains (R"("id": "bell\u0007")")) << written;
    EXPECT_FALSE (written.contains (R"(\a)")) << "JUCE's own escape, which other readers refuse";

    ScriptedTransport silent;
    Controller next (scriptedSettings (sandbox.root(), silent));
    // Reading the escape back yields the same bell character as the live answer did.
    EXPECT_EQ (idsOf (next.getProducts()), juce::StringArray ({ "bell\a" }));
}

// Separates a shop that truly has no products from an answer that cannot be understood. The first
// replaces list and cache and goes on to the news; the second changes nothing except the offline
// flag.
TEST_F (CatalogueRefreshTest, EmptyListEmptiesCatalogueButAnAnswerWithoutListIsBroken)
{
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        bool emptied; // else: everything kept, offline, no news request
    };

    // An answer without a product list used to empty the list and write "null" to the cache.
    const Case cases[] = {
        { "empty array",                  200, R"({"products":[]})",         true  },
        { "no products member",           201, R"({"items":[{"id":"a"}]})",  false },
        { "products that are not a list", 200, R"({"products":{"id":"a"}})", false },
        { "body that is not JSON",        200, "<html>ok</html>",            false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedTransport script;
        const auto settings = scriptedSettings (sandbox.root(), script);
        const auto cache = settings.hubFolder.getChildFile ("catalog.cache.json");
        // The cache needs its folder, and both must exist before the controller is built. All rows
        // share one sandbox, so each writes the file anew and starts from the same "old" product.
        settings.hubFolder.createDirectory();
        ASSERT_TRUE (cache.replaceWithText (productsAnswer ({ "old" })));

        Controller controller (settings);
        // Proves that the cached product was loaded; without it, an empty list after the refresh
        // would say nothing.
        ASSERT_EQ (controller.getProducts().size(), 1);

        // The news gets no route, since these rows only count whether it was asked for.
        script.route ("/v1/products", c.status, c.body);
        controller.refreshCatalogue();

        EXPECT_EQ (controller.getProducts().isEmpty(), c.emptied);
        EXPECT_EQ (controller.isOffline(), ! c.emptied);
        // The spacing tells the two outcomes apart. A cache written by the hub has a blank after
        // the colon, while the text from productsAnswer has none, so an exact match shows that the
        // old file was not even rewritten with equal content.
        EXPECT_EQ (cache.loadFileAsString(), c.emptied ? juce::String (R"({"products": []})") : productsAnswer ({ "old" }));
        EXPECT_EQ (script.countCalls ("/v1/news"), c.emptied ? 1 : 0);
    }
}

// Each row goes through a good refresh, a failed one and another good one with the same
// controller, so it covers both what a failure leaves alone and how the hub recovers.
TEST_F (CatalogueRefreshTest, FailedRefreshKeepsEverythingAndSkipsNews)
{
    struct Case
    {
        const char* name;
        // Status 0 stands for no answer at all; the other rows are real HTTP codes outside the
        // success range.
        int status;
        const char* body;
    };

    const Case cases[] = {
        { "no connection",                 0,   ""                                     },
        { "server error page",             500, "<html>down</html>"                    },
        { "session expired",               401, R"({"error":{"code":"unauthorized"}})" },
        { "not modified is not a success", 304, ""                                     },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedTransport script;
        const auto settings = scriptedSettings (sandbox.root(), script);
        const auto cache = settings.hubFolder.getChildFile ("catalog.cache.json");
        settings.hubFolder.createDirectory();
        // The cached id differs from the ones served later, so a fall back to the first cache
        // would show up as "cached".
        ASSERT_TRUE (cache.replaceWithText (productsAnswer ({ "cached" })));

        Controller controller (settings);

        // A first good refresh replaces the cached list and fetches the news.
        script.route ("/v1/products", 200, productsAnswer ({ "fresh" }));
        script.route ("/v1/news", 200, R"({"news":[{"id":"n1","created_at":5}]})");
        controller.refreshCatalogue();
        // The failure is measured against this state, so the row is pointless unless the first
        // refresh worked.
        ASSERT_EQ (idsOf (controller.getProducts()), juce::StringArray ("fresh"));
        // Taken after the good refresh, because that one rewrites the file and makes a news
        // request of its own.
        const auto cachedText = cache.loadFileAsString();
        const auto newsCalls = script.countCalls ("/v1/news");

        script.route ("/v1/products", c.status, c.body);
        // The news route now holds an empty list, so a request made in spite of the failure would
        // also show as a news count of 0 instead of 1.
        script.route ("/v1/news", 200, R"({"news":[]})");
        controller.refreshCatalogue();

        EXPECT_TRUE (controller.isOffline());
        EXPECT_EQ (idsOf (controller.getProducts()), juce::StringArray ("fresh"));
        EXPECT_EQ (controller.getNews().size(), 1);
        EXPECT_EQ (cache.loadFileAsString(), cachedText);
        EXPECT_EQ (script.countCalls ("/v1/news"), newsCalls) << "no news request after a failed catalogue";

        // The next success clears the offline note.
        script.route ("/v1/products", 200, productsAnswer ({ "later" }));
        controller.refreshCatalogue();
        EXPECT_FALSE (controller.isOffline());
        EXPECT_EQ (idsOf (controller.getProducts()), juce::StringArray ("later"));
        // The empty news list routed before the failure is fetched only now, after a catalogue
        // that succeeded.
        EXPECT_TRUE (controller.getNews().isEmpty());
    }
}

// Saving is secondary: when the cache cannot be written, the products in memory, the news request
// and the online state must be the same as after a full success.
TEST_F (CatalogueRefreshTest, CacheThatCannotBeWrittenStillInstallsTheList)
{
    ScriptedTransport script;
    auto settings = scriptedSettings (sandbox.root(), script);

    // A plain file where the hub folder should be: neither folder nor cache can be made.
    ASSERT_TRUE (settings.hubFolder.replaceWithText ("in the way"));

    Controller controller (settings);
    script.route ("/v1/products", 200, productsAnswer ({ "a" }));
    script.route ("/v1/news", 200, R"({"news":[{"id":"n"}]})");
    controller.refreshCatalogue();

    EXPECT_EQ (idsOf (controller.getProducts()), juce::StringArray ("a"));
    EXPECT_EQ (controller.getNews().size(), 1) << "the news still follows";
    EXPECT_FALSE (controller.isOffline());
    // The file in the way must be neither deleted nor overwritten to make room for the folder.
    EXPECT_EQ (settings.hubFolder.loadFileAsString(), "in the way");
}

} // namespace pellory
