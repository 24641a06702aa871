/*
 * Answers the control requests under /dev/ by reading or changing the shared ServerState. The body
 * is parsed once, the method and path pick a route, and short routes are answered in place while
 * longer ones go to a private method. Every route returns a Reply and leaves the sending to the
 * caller. Checks on the body come before any change, so a request refused with 400 leaves the
 * state as it was.
 */
#include "dev-api/DevRoutes.h"
#include "dev-api/ZipWriter.h"
#include <sys/resource.h>

namespace pellory
{
DevRoutes::DevRoutes (ServerState& serverState)
    : state (serverState)
{
}

Reply DevRoutes::handle (const juce::String& method, const juce::String& path, const httplib::Request& request)
{
    // A body that is not a JSON object becomes a void var. Reading a member of that gives "", 0 or
    // false instead of failing, so the routes need no null check and their own range checks
    // decide.
    const auto body = parseJsonObject (request.body);

    if (method == "POST")
    {
        if (path == "/dev/fault") return addFault (body);
        if (path == "/dev/confirm") return confirm (body);
        if (path == "/dev/publish") return publish (body);
        if (path == "/dev/news") return addNews (body);
        if (path == "/dev/blob") return addBlob (body);
        if (path == "/dev/archive") return addArchive (body);

        if (path == "/dev/expire-tokens")
        {
            state.tokens.expireAccessTokens();
            return Reply::ok (Reply::emptyObject());
        }

        if (path == "/dev/reset")
        {
            state.reset();
            return Reply::ok (Reply::emptyObject());
        }
    }

    if (method == "DELETE" && path == "/dev/fault")
    {
        state.faults.clear();
        return Reply::ok (Reply::emptyObject());
    }

    if (path == "/dev/echo" && (method == "GET" || method == "POST"))
        return echo (method, request);

    if (path == "/dev/requests")
    {
        if (method == "GET")
            return Reply::ok (state.requestLog.toJson());

        if (method == "DELETE")
        {
            state.requestLog.clear();
            return Reply::ok (Reply::emptyObject());
        }
    }

    if (method == "GET" && path == "/dev/usage")
        return usage();

    // Everything after the prefix is taken as the address, further slashes included.
    if (method == "GET" && path.startsWith ("/dev/accounts/"))
        return account (path.fromFirstOccurrenceOf ("/dev/accounts/", false, false));

    // A known path with the wrong method ends here too, so PUT /dev/fault gets 404 and not 405.
    return Reply::error (404, "not_found");
}

Reply DevRoutes::usage()
{
    // RUSAGE_SELF counts all threads of the process, and the zeroed struct makes a failed call
    // read as 0 ms.
    rusage use {};
    getrusage (RUSAGE_SELF, &use);
    // Seconds and microseconds are joined into milliseconds: 2 s and 500000 us give 2500.0.
    const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
    // The raw pointer needs no delete: DynamicObject is reference counted and the juce::var made
    // from it below takes it over. The other answers here are built the same way.
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("cpu_ms", ms (use.ru_utime) + ms (use.ru_stime));
    return Reply::ok (juce::var (answer));
}

Reply DevRoutes::addFault (const juce::var& body)
{
    // An empty or unreadable body is refused here as well, because its path is "" and a fault's
    // path must start with a slash.
    const auto fault = Fault::fromJson (body);

    if (! fault.has_value())
        return Reply::error (400, "invalid_request");

    state.faults.add (*fault);
    return Reply::ok (Reply::emptyObject());
}

Reply DevRoutes::confirm (const juce::var& body)
{
    if (! state.accounts.confirm (body["email"].toString()))
        return Reply::error (404, "not_found");

    return Reply::ok (Reply::emptyObject());
}

Reply DevRoutes::publish (const juce::var& body)
{
    const auto id = body["id"].toString();
    const auto version = body["version"].toString();

    // The version becomes part of an archive's file name.
    if (! Catalogue::isSafeName (version))
        return Reply::error (400, "invalid_request");

    if (! state.catalogue.publish (id, version))
        return Reply::error (404, "not_found");

    // Reached only after a successful publish, so an unknown product does not mark the catalogue
    // as changed.
    ServerState::markChanged (state.catalogueChangedAt);

    // The request's zero_files and zero_mib are stored as archive_zero_files and archive_zero_mib.
    // This has to come before provide(), which is handed the product with these members in place.
    if (auto product = state.catalogue.find (id))
    {
        // Zero-filled files, for this version's archives only (built here, kept by name).
        if (auto* object = product->getDynamicObject())
            for (auto key : { "zero_files", "zero_mib" })
                if (body.hasProperty (key))
                    object->setProperty ("archive_" + juce::String (key), body[key]);

        // getArray() gives null when platforms is missing or not an array, and then no archive is
        // built. A platform whose name fails isSafeName is skipped, and the answer is still 200.
        if (const auto* platforms = (*product)["platforms"].getArray())
            for (const auto& platform : *platforms)
                if (Catalogue::isSafeName (platform.toString()))
                    state.archives.provide (*product, platform.toString());
    }

    return Reply::ok (Reply::emptyObject());
}

Reply DevRoutes::addNews (const juce::var& body)
{
    if (! body.isObject())
        return Reply::error (400, "invalid_request");

    auto* item = new juce::DynamicObject();

    // Just these four members are copied, each as text: a missing one becomes "" and a number
    // becomes its digits.
    for (auto key : { "id", "title", "body", "url" })
        item->setProperty (key, body[key].toString());

    // A created_at in the request is kept as sent. Otherwise it is the current time in whole
    // seconds: 1700000000123 ms becomes 1700000000.
    item->setProperty ("created_at", body.hasProperty ("created_at") ? body["created_at"]
                                                                     : juce::var (juce::Time::currentTimeMillis() / 1000));
    state.news.add (juce::var (item));
    ServerState::markChanged (state.newsChangedAt);
    return Reply::ok (Reply::emptyObject());
}

Reply DevRoutes::addBlob (const juce::var& body)
{
    const auto name = body["name"].toString();
    const auto mib = static_cast<int> (body["mib"]);

    // A missing mib reads as 0 and is refused. The largest size, 4096 MiB, is 4294967296 bytes,
    // more than an int holds, so the value is widened to size_t before the shift below.
    if (! Catalogue::isSafeName (name) || mib < 1 || mib > 4096)
        return Reply::error (400, "invalid_request");

    // Random bytes, as incompressible as a real archive.
    juce::MemoryBlock bytes ((size_t) mib << 20);
    // Seeded with the size, so the same mib gives the same bytes, and with them the same sha256,
    // on each call.
    juce::Random random (mib);
    auto* words = static_cast<juce::int64*> (bytes.getData());

    // A whole number of MiB divides evenly by 8, so no bytes are left unfilled: 1 MiB is 131072
    // words.
    for (size_t i = 0; i < bytes.getSize() / sizeof (juce::int64); ++i)
        words[i] = random.nextInt64();

    // The bytes are moved away here; from now on the size must be read from the blob.
    const auto blob = state.archives.addBlob (name, std::move (bytes));

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("url", state.baseUrl + "/files/" + name);
    answer->setProperty ("sha256", blob->sha256);
    // juce::var has no unsigned integer type, hence the signed cast.
    answer->setProperty ("size", (juce::int64) blob->bytes->getSize());
    return Reply::ok (juce::var (answer));
}

// Builds a zip from up to three kinds of content: numbered small text files, one random file and
// files of zeros. zero_mib is the size of each zero file, not their sum, so 16 files of 16384 MiB
// unpack to 256 GiB.
Reply DevRoutes::addArchive (const juce::var& body)
{
    const auto name = body["name"].toString();
    const auto files = static_cast<int> (body["files"]);
    const auto zeroMib = static_cast<juce::int64> (body["zero_mib"]);
    // Without zero_files, a positive zero_mib means one file: {"zero_mib":100} gives a single file
    // of 100 MiB. An explicit count is kept, so zero_files 3 without zero_mib gives three empty
    // files.
    const auto zeroFiles = body.hasProperty ("zero_files") ? static_cast<int> (body["zero_files"]) : (zeroMib > 0 ? 1 : 0);
    const auto endName = body["end"].toString();
    const auto randomMib = static_cast<int> (body["random_mib"]);

    // At least one file is required; asking for folders alone is refused.
    if (! Catalogue::isSafeName (name) || files < 0 || files > 500000 || zeroMib < 0 || zeroMib > 16384
        || zeroFiles < 0 || zeroFiles > 16 || randomMib < 0 || randomMib > 1024 || (files == 0 && zeroFiles == 0 && randomMib == 0)
        || (endName.isNotEmpty() && endName != "plain" && endName != "zip64" && endName != "cut_count"))
        return Reply::error (400, "invalid_request");

    ZipWriter zip;

    // Folder entries are optional and go in ahead of the files they hold.
    if (static_cast<bool> (body["folders"]))
    {
        if (files > 0)
        {
            zip.addFolder ("Bundle/");
            zip.addFolder ("Bundle/Data/");
        }

        if (zeroFiles > 0)
            zip.addFolder ("Zeros/");
    }

    for (int i = 0; i < files; ++i)
    {
        const auto text = std::to_string (i) + "\n";
        // Six digits fit the highest index, 499999, so names sort in numeric order. File 42 is
        // Bundle/Data/000042.txt and holds "42" and a newline.
        zip.addFile ("Bundle/Data/" + juce::String (i).paddedLeft ('0', 6).toStdString() + ".txt", text.data(), text.size());
    }

    if (randomMib > 0)
    {
        // Stored and incompressible: an archive as large as what it holds.
        juce::MemoryBlock bytes ((size_t) randomMib << 20);
        // Seeded with the size as in addBlob, so a repeated request gets the same content.
        juce::Random random (randomMib);
        auto* words = static_cast<juce::int64*> (bytes.getData());

        for (size_t i = 0; i < bytes.getSize() / sizeof (juce::int64); ++i)
            words[i] = random.nextInt64();

        zip.addFile ("Bundle/Random.bin", bytes.getData(), bytes.getSize());
    }

    // Names run from 00.bin to at most 15.bin. The cast comes before the shift because 16384 MiB
    // is 17179869184 bytes, too many for 32 bits.
    for (int i = 0; i < zeroFiles; ++i)
        zip.addZeros ("Zeros/" + juce::String (i).paddedLeft ('0', 2).toStdString() + ".bin", (juce::uint64) zeroMib << 20);

    // Other names were refused above, so the last case stands for "plain" or no name given.
    const auto end = endName == "zip64"       ? ZipWriter::End::zip64
                     : endName == "cut_count" ? ZipWriter::End::cutCount
                                              : ZipWriter::End::plain;
    const auto blob = state.archives.addBlob (name, zip.finish (end));

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("url", state.baseUrl + "/files/" + name);
    answer->setProperty ("sha256", blob->sha256);
    answer->setProperty ("size", (juce::int64) blob->bytes->getSize());
    return Reply::ok (juce::var (answer));
}

Reply DevRoutes::account (const juce::String& email)
{
    const auto details = state.accounts.find (email);

    if (! details.has_value())
        return Reply::error (404, "not_found");

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("confirmed", details->confirmed);
    answer->setProperty ("newsletter", details->newsletter);
    answer->setProperty ("lang", details->lang);
    return Reply::ok (juce::var (answer));
}

Reply DevRoutes::echo (const juce::String& method, const httplib::Request& request)
{
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("method", method);
    answer->setProperty ("content_type", RequestLog::summarise (request).contentType);
    // The length is passed along, so the body need not end in a null. The int cast cannot
    // overflow, as main limits a payload to 1 MiB.
    answer->setProperty ("body", juce::String::fromUTF8 (request.body.data(), static_cast<int> (request.body.size())));
    return Reply::ok (juce::var (answer));
}

} // namespace pellory
