#include "fuzz/FuzzTargets.h"
#include "server/Readers.h"
#include "installer/CheckedZip.h"
#include "installer/Installer.h"
#include "model/BoundedJson.h"
#include "model/JsonValue.h"
#include "model/JsonWriter.h"
#include "model/OutsideText.h"
#include "model/Version.h"
#include "server/ApiClient.h"
#include "server/ErrorMessages.h"
#include "server/JsonBody.h"
#include "text/Language.h"
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#if JUCE_WINDOWS
#include <process.h>
#else
#include <unistd.h>
#endif

namespace pellory::fuzz
{
namespace
{
long long processId()
{
#if JUCE_WINDOWS
    return (long long) ::_getpid();
#else
    return (long long) ::getpid();
#endif
}

void abortOnFailure (const char* target, const char* property)
{
    std::fprintf (stderr, "fuzz target %s: property broken: %s\n", target, property);
    std::fflush (stderr);
    std::abort();
}

FailureHandler failureHandler = &abortOnFailure;

void check (bool holds, const char* target, const char* property)
{
    if (! holds)
        failureHandler (target, property);
}

juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    // As the transport hands a body over.
    return textFromBytes (data, size);
}

/** True when every backslash in JSON text starts an escape that standard JSON knows. */
bool hasOnlyStandardEscapes (const juce::String& json)
{
    for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '\\')
            continue;

        ++p;

        if (p.isEmpty() || juce::String ("\"\\/bfnrtu").indexOfChar (*p) < 0)
            return false;
    }

    return true;
}

juce::String rawTextOf (const std::uint8_t* data, std::size_t size)
{
    // Whatever bytes a caller may hand over in a juce::String, invalid UTF-8 included (built
    // without fromUTF8, which asserts on them in a Debug build).
    const auto* text = (const char*) data;
    return size == 0 ? juce::String() : juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
}

/** The process's scratch folder, made at its first use and removed when the process ends;
    each input overwrites the files it needs. */
struct ScratchFolder
{
    ScratchFolder()
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = scratchFolder();
};

struct Scratch
{
    const juce::File folder = [] {
        static const ScratchFolder scratch;
        return scratch.folder;
    }();
};

/** Written with the C library as a new file: juce's streams flush to the disk, and ext4
    flushes a file truncated and written again on close; either made a run crawl. */
bool writeBytes (const juce::File& file, const void* data, std::size_t size)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

    if (f == nullptr)
        return false;

    // An empty input may come with no buffer at all, which fwrite must not be given.
    const bool written = size == 0 || std::fwrite (data, 1, size, f) == size;
    return std::fclose (f) == 0 && written;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    // As replaceFileAtomically writes it: UTF-8, line ends as CR LF (one-line JSON has none).
    const auto crlf = text.replace ("\n", "\r\n");
    return writeBytes (file, crlf.toRawUTF8(), crlf.getNumBytesAsUTF8());
}

/** One exchange through the hub's API client, answered with the given status and body. */
struct Exchange
{
    int status = 200;
    juce::String body;
    int calls = 0;

    Transport transport()
    {
        return [this] (const juce::String&, const juce::String&, const juce::String&, const juce::String&) {
            ++calls;
            HttpResponse r;
            r.status = status;
            r.body = body;
            return r;
        };
    }
};

constexpr const char* baseUrl = "http://127.0.0.1:8080";

ApiResponse answer (const juce::String& path, int status, const juce::String& body)
{
    Exchange exchange { status, body };
    ApiClient client (baseUrl, exchange.transport());
    return client.getJson (path);
}

bool sameProducts (const juce::Array<Product>& a, const juce::Array<Product>& b)
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
    {
        const auto& x = a.getReference (i);
        const auto& y = b.getReference (i);

        if (x.id != y.id || x.name != y.name || x.tagline != y.tagline || x.description != y.description
            || x.version != y.version || x.buyUrl != y.buyUrl || x.image != y.image || x.currency != y.currency
            || x.category != y.category || x.priceCents != y.priceCents || x.availableHere != y.availableHere
            || x.install.size() != y.install.size())
            return false;

        for (int k = 0; k < x.install.size(); ++k)
            if (x.install[k].path != y.install[k].path || x.install[k].to != y.install[k].to)
                return false;
    }

    return true;
}

/** Deepest nesting and widest object of a parsed value, without recursion. */
void measure (const juce::var& root, int& depth, int& widest)
{
    depth = widest = 0;
    std::vector<std::pair<const juce::var*, int>> stack {
        { &root, 0 }
    };

    while (! stack.empty())
    {
        const auto [value, level] = stack.back();
        stack.pop_back();

        if (const auto* array = value->getArray())
        {
            depth = juce::jmax (depth, level + 1);

            for (const auto& item : *array)
                stack.push_back ({ &item, level + 1 });
        }
        else if (auto* object = value->getDynamicObject())
        {
            depth = juce::jmax (depth, level + 1);
            widest = juce::jmax (widest, object->getProperties().size());

            for (const auto& member : object->getProperties())
                stack.push_back ({ &member.value, level + 1 });
        }
    }
}

/** An environment variable set or unset for one input, restored afterwards. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const std::optional<std::string>& value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            saved = std::string (old);

        set (value);
    }

    ~ScopedVariable() { set (saved); }

private:
    void set (const std::optional<std::string>& value)
    {
#if JUCE_WINDOWS
        ::_putenv_s (name, value ? value->c_str() : "");
#else
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
#endif
    }

    const char* name;
    std::optional<std::string> saved;
};
} // namespace

void setFailureHandler (FailureHandler handler)
{
    failureHandler = handler != nullptr ? handler : &abortOnFailure;
}

juce::File scratchFolder()
{
    const auto* tmp = std::getenv ("TMPDIR");
    const auto base = tmp != nullptr && *tmp != 0 ? juce::File (juce::String::fromUTF8 (tmp))
                                                  : juce::File::getCurrentWorkingDirectory();
    return base.getChildFile ("pellory-fuzz-" + juce::String ((juce::int64) processId()));
}

SilentLog::SilentLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (&sink); }
SilentLog::~SilentLog() { juce::Logger::setCurrentLogger (previous); }

// GET /v1/products as refreshCatalogue reads it; the cache it writes must give the same
// products at the next start.
void catalogueAnswer (const std::uint8_t* data, std::size_t size)
{
    const auto response = answer ("/v1/products?lang=fr", 200, textOf (data, size));
    const auto products = catalogueFromAnswer (response);

    if (! products.has_value())
        return;

    for (const auto& p : *products)
        check (p.id.isNotEmpty(), "catalogue", "every product has an id");

    Scratch scratch;
    const auto cache = scratch.folder.getChildFile ("catalog.cache.json");
    const auto written = toOneLineJson (response.json);
    check (hasOnlyStandardEscapes (written), "catalogue", "the cache is standard JSON");
    check (writeText (cache, written), "catalogue", "cache written");
    check (sameProducts (*products, readCatalogueCache (cache)), "catalogue", "the cache gives back the same products");
}

// catalog.cache.json as the Controller reads it at start.
void catalogueCache (const std::uint8_t* data, std::size_t size)
{
    Scratch scratch;
    const auto cache = scratch.folder.getChildFile ("catalog.cache.json");
    writeBytes (cache, data, size);

    for (const auto& p : readCatalogueCache (cache))
        check (p.id.isNotEmpty(), "catalogue_cache", "every product has an id");
}

// GET /v1/news as fetchNews reads it; the seen marker written for its newest item reads back.
void newsAnswer (const std::uint8_t* data, std::size_t size)
{
    const auto news = newsFromAnswer (answer ("/v1/news", 200, textOf (data, size)));

    if (! news.has_value() || news->isEmpty())
        return;

    for (const auto& n : *news)
        check (n.createdAt >= -62135596800 && n.createdAt <= 253402300799, "news", "dates within the years 1 to 9999");

    Scratch scratch;
    const auto marker = scratch.folder.getChildFile ("news.seen");
    const auto newest = news->getReference (0).createdAt;
    check (writeText (marker, juce::String (newest)), "news", "marker written");
    check (readNewsSeenMarker (marker) == newest, "news", "the marker gives back the newest date");
}

// news.seen as hasUnseenNews reads it: the C library's reading of its first 256 bytes.
void newsSeenMarker (const std::uint8_t* data, std::size_t size)
{
    Scratch scratch;
    const auto marker = scratch.folder.getChildFile ("news.seen");
    writeBytes (marker, data, size);

    const std::string head ((const char*) data, juce::jmin<std::size_t> (size, 256));
    check (readNewsSeenMarker (marker) == std::strtoll (head.c_str(), nullptr, 10), "news_seen", "read as strtoll reads it");
}

// GET /v1/download/<id>/<platform>: what an install job accepts from it.
void downloadAnswer (const std::uint8_t* data, std::size_t size)
{
    const auto response = answer ("/v1/download/vardune/linux", 200, textOf (data, size));
    DownloadDescriptor download;

    if (readDownloadDescriptor (response.json, baseUrl, download).hasFailed())
        return;

    const auto address = jsonText (response.json["url"]);
    check (address.startsWith ("https://") || address.startsWith (juce::String (baseUrl) + "/"), "download",
           "HTTPS, or a path on the API server");
    check (download.url.toString (true) == address, "download", "the address requested is the address given");
    check (download.sha256.length() == 64 && download.sha256.containsOnly ("0123456789abcdefABCDEF"), "download",
           "a checksum of 64 hexadecimal digits");
    check (download.size >= 0, "download", "no negative size");
}

// A refused request: the error code read from its body and the text the user sees.
void errorAnswer (const std::uint8_t* data, std::size_t size)
{
    static constexpr int statuses[] = { 400, 401, 403, 404, 409, 422, 429, 500, 502, 503 };
    const int status = size > 0 ? statuses[data[0] % std::size (statuses)] : 400;
    const auto body = size > 0 ? textOf (data + 1, size - 1) : juce::String();

    Exchange exchange { status, body };
    ApiClient client (baseUrl, exchange.transport());
    const auto response = client.postJson ("/v1/auth/register", {});

    check (! response.succeeded(), "error_body", "a refusal is never a success");
    check (exchange.calls == 1, "error_body", "no renewal without a session");

    const auto text = errorMessage (response.error);
    check (text.length() <= 200, "error_body", "the user text is one short line");

    for (auto c : text)
        check (c >= 0x20, "error_body", "no control characters in the user text");
}

// The answers that carry tokens: a renewal (refresh) and a sign-in (login). A success stores
// what it carries (a missing token is an empty one); a refusal of the token ends the session and a
// renewal without an answer, a server error or a request to wait keeps it; a refused sign-in
// stores nothing.
void tokenAnswer (const std::uint8_t* data, std::size_t size)
{
    static constexpr int statuses[] = { 200, 201, 204, 400, 401, 403, 429, 500, 0 };
    const bool signIn = size > 0 && (data[0] & 1) != 0;
    const int status = size > 0 ? statuses[(data[0] >> 1) % std::size (statuses)] : 200;
    const auto body = size > 0 ? textOf (data + 1, size - 1) : juce::String();

    Exchange exchange { status, body };
    ApiClient client (baseUrl, exchange.transport());
    const auto carried = parseBoundedJson (body).value_or (juce::var());
    const auto access = jsonText (carried["access_token"]);
    const auto refresh = jsonText (carried["refresh_token"]);

    if (signIn)
    {
        const auto response = client.login ("demo@quorvane.test", "pellory-demo-2026");
        const bool stored = response.succeeded();
        check (client.hasAccessToken() == (stored && access.isNotEmpty()), "token_renewal", "a sign-in stores its access token");
        check (client.getRefreshToken() == (stored ? refresh : juce::String()), "token_renewal", "a sign-in stores its refresh token");
        return;
    }

    const bool renewed = client.restoreWith ("r0");
    // An answer past the JSON limits counts as no answer.
    const int seen = parseBoundedJson (body).has_value() ? status : 0;
    const bool success = seen >= 200 && seen <= 299;
    check (renewed == success, "token_renewal", "renewed exactly on a success");

    if (success)
        check (client.hasAccessToken() == access.isNotEmpty() && client.getRefreshToken() == refresh, "token_renewal",
               "a renewal stores what it carries");
    else if (seen == 0 || seen == 429 || seen >= 500)
        check (client.getRefreshToken() == "r0", "token_renewal", "a renewal without an answer keeps the session");
    else
        check (! client.hasAccessToken() && client.getRefreshToken().isEmpty(), "token_renewal", "a refused renewal ends the session");
}

// installed.json as every card's state and every install reads it.
void installedJson (const std::uint8_t* data, std::size_t size)
{
    Scratch scratch;
    const auto folders = InstallFolders::underRoot (scratch.folder);
    writeBytes (folders.registryFile, data, size);

    const Installer installer (folders);
    juce::var registry;
    check (installer.readRegistry (registry), "installed_json", "a file that is there can be read");
    check (registry.getDynamicObject() != nullptr, "installed_json", "the registry is an object, whatever the file holds");

    int looked = 0;

    for (const auto& member : registry.getDynamicObject()->getProperties())
    {
        if (++looked > 16)
            break;

        const auto id = member.name.toString();
        const auto version = installer.getInstalledVersion (id);
        check (! isNewerVersion (version, version), "installed_json", "no version is newer than itself");

        const auto first = installer.getFirstInstalledPath (id);
        check (first == juce::File() || juce::File::isAbsolutePath (first.getFullPathName()), "installed_json",
               "a recorded path is a full path or none");
    }

    check (installer.getInstalledVersion ("not-recorded").isEmpty(), "installed_json", "a product not recorded has no version");

    // Written back as the hub writes it: standard JSON that reads back member for member.
    const auto rewritten = toStandardJson (registry, false);
    check (hasOnlyStandardEscapes (rewritten), "installed_json", "the registry is written as standard JSON");
    const auto reread = parseBoundedJson (rewritten);
    check (reread.has_value() && reread->getDynamicObject() != nullptr
               && reread->getDynamicObject()->getProperties().size() == registry.getDynamicObject()->getProperties().size(),
           "installed_json", "the registry written back reads back");

    // The grid's look-up of every card at once agrees with the one-by-one look-up.
    for (const auto& [id, version] : installer.getInstalledVersions())
        check (version == installer.getInstalledVersion (id), "installed_json", "every version as the one-by-one look-up gives it");
}

// Version comparison: a strict order on whatever the catalogue and installed.json hold.
void versionOrder (const std::uint8_t* data, std::size_t size)
{
    auto lines = juce::StringArray::fromLines (textOf (data, size));

    while (lines.size() < 3)
        lines.add ({});

    const auto& a = lines[0];
    const auto& b = lines[1];
    const auto& c = lines[2];

    check (! isNewerVersion (a, a), "version", "irreflexive");
    check (! (isNewerVersion (a, b) && isNewerVersion (b, a)), "version", "asymmetric");

    if (isNewerVersion (a, b) && isNewerVersion (b, c))
        check (isNewerVersion (a, c), "version", "transitive");
}

// An archive as installArchive inspects and unpacks it: every top-level item unpacked into a
// folder of its own, and nothing written anywhere else.
void archive (const std::uint8_t* data, std::size_t size)
{
    // Emptied for each input, so that whatever an input writes is its own.
    const Scratch scratch;
    scratch.folder.deleteRecursively();
    scratch.folder.createDirectory();
    // Deep enough that a name climbing out lands inside the scratch folder, where it is seen.
    const auto work = scratch.folder.getChildFile ("a/b/c/d");
    const auto file = work.getChildFile ("archive.zip");
    const auto out = work.getChildFile ("out");
    writeBytes (file, data, size);
    out.createDirectory();

    const CheckedZip zip (file);

    if (! zip.isUsable())
        return;

    std::set<juce::String> items;

    for (const auto& name : zip.entryNames())
    {
        if (items.size() >= 8)
            break;

        items.insert (juce::String::fromUTF8 (name.data(), (int) name.size()).upToFirstOccurrenceOf ("/", false, false));
    }

    for (const auto& name : items)
    {
        const auto item = zip.find (name);

        // The archive's SHA-256 was checked before: its sizes are the server's word. Bounded
        // here only so that one input stays fast.
        if (! item.found || item.declaredBytes > (1 << 20) || name.isEmpty())
            continue;

        const auto destination = out.getChildFile ("." + juce::String::toHexString (name.hashCode64()) + ".qvznew");
        const auto outcome = zip.unpack (name, item, destination);

        if (outcome == CheckedZip::Outcome::ok)
            check (destination.exists(), "archive", "an item unpacked is there");
    }

    for (const auto& entry : juce::RangedDirectoryIterator (scratch.folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& f = entry.getFile();
        check (f == work || f.isAChildOf (work) || work.isAChildOf (f), "archive", "nothing written outside the folder");
        check (f == work || f == file || f == out || f.isAChildOf (out) || work.isAChildOf (f), "archive",
               "nothing written beside the items");
        check (! f.isSymbolicLink(), "archive", "no link made");
    }
}

// The language code sent to the server, from QVZ_LANG and the POSIX locale variables.
// Each line of the input is one variable's value; a line starting with '!' leaves it unset.
void languageCode (const std::uint8_t* data, std::size_t size)
{
    const auto text = std::string ((const char*) data, size);
    std::vector<std::optional<std::string>> values;
    std::size_t from = 0;

    while (values.size() < 4)
    {
        const auto end = std::min (text.find ('\n', from), text.size());
        auto line = from <= text.size() ? text.substr (from, end - from) : std::string();
        line = line.substr (0, line.find ('\0'));
        values.push_back (line.rfind ("!", 0) == 0 ? std::nullopt : std::optional<std::string> (line));
        from = end + 1;
    }

    const ScopedVariable qvz ("QVZ_LANG", values[0]), all ("LC_ALL", values[1]),
        messages ("LC_MESSAGES", values[2]), lang ("LANG", values[3]);

    const auto code = requestLanguageCode();
    check (code.length() <= 2 && code == code.toLowerCase(), "language", "at most two characters, lower-cased");
    check (catalogueQuery (code).fromFirstOccurrenceOf ("?lang=", false, false).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~%"),
           "language", "the catalogue's query carries the code encoded");
    check (systemLanguageCode().isNotEmpty(), "language", "the system always has a language");

    const auto column = languageColumnForCode (code);
    check (column >= 0 && column <= 3, "language", "one of the four columns");
}

// The bounded reader under every JSON reader: its limits hold for what it lets through.
void boundedJson (const std::uint8_t* data, std::size_t size)
{
    const auto parsed = parseBoundedJson (rawTextOf (data, size));

    if (! parsed.has_value())
        return;

    int depth = 0, widest = 0;
    measure (*parsed, depth, widest);
    check (depth <= JsonLimits::maxDepth, "bounded_json", "no deeper than the limit");
    check (widest <= JsonLimits::maxMembers, "bounded_json", "no wider than the limit");
}

const std::vector<Target>& targets()
{
    static const std::vector<Target> all {
        { "catalogue",       &catalogueAnswer },
        { "catalogue_cache", &catalogueCache  },
        { "news",            &newsAnswer      },
        { "news_seen",       &newsSeenMarker  },
        { "download",        &downloadAnswer  },
        { "error_body",      &errorAnswer     },
        { "token_renewal",   &tokenAnswer     },
        { "installed_json",  &installedJson   },
        { "version",         &versionOrder    },
        { "archive",         &archive         },
        { "language",        &languageCode    },
        { "bounded_json",    &boundedJson     },
    };
    return all;
}

} // namespace pellory::fuzz
