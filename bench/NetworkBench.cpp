// The hub's download-and-verify of a 512 MiB archive against "curl -o" followed by
// "sha256sum" and against "curl -o" alone (the floor), and one API request against curl's, on
// the local API server over loopback.
#include "bench/Median.h"
#include "installer/PartDownload.h"
#include "net/HttpTransport.h"
#include "server/ApiClient.h"
#include "server/JsonBody.h"
#include <algorithm>
#include <iostream>
#include <vector>

namespace pellory
{
namespace
{
// Milliseconds with a fraction, fit only for differences between two calls.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

using bench::median;

/** Runs a shell command, returns its standard output. */
juce::String shell (const juce::String& command)
{
    // Gives back an empty string when the shell cannot be started; a command that starts and then
    // fails is visible only through what it printed.
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return {};

    // Reading comes before waiting: it drains the pipe until the child closes it, so a child with
    // much output cannot block on a full pipe while this side waits for its exit.
    auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return output;
}

// Gathers a whole reply in memory. begin accepts whatever it is given without looking at the
// status code, so the body of an error reply would be kept like any other.
struct Collector : HttpReceiver
{
    bool begin (int, juce::int64, const juce::String&) override { return true; }
    bool receive (const void* data, size_t size) override
    {
        bytes.append (data, size);
        return true;
    }
    juce::MemoryBlock bytes;
};

// Sends one JSON request and parses the reply. The outcome of performHttp is not looked at here:
// text that is not JSON parses to a void var, whose members read as empty strings and zero.
juce::var post (const juce::String& url, const juce::var& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = toOneLineJson (body);
    request.headers.add ("Content-Type: application/json");
    Collector collector;
    performHttp (request, collector);
    return juce::JSON::parse (collector.bytes.toString());
}

int run (int runs)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getSiblingFile ("bench-scratch");
    // Leftovers of an earlier run that stopped early are cleared before the server gets the folder
    // as its work directory.
    scratch.deleteRecursively();
    scratch.createDirectory();

    // The server's log goes nowhere: an unread pipe would stall it.
    juce::ChildProcess server;
    // exec replaces the shell with the server, so the child process held here is the server itself
    // and kill() at the end reaches it, not a shell in front of it.
    const juce::String serverCommand = juce::String ("exec '") + PELLORY_BENCH_SERVER + "' --port 0 --work '"
                                       + scratch.getFullPathName() + "' 2>/dev/null";

    if (! server.start (juce::StringArray { "/bin/sh", "-c", serverCommand }))
    {
        std::cerr << "cannot start the local API server\n";
        return 1;
    }

    juce::String firstLine;
    char c = 0;

    // Read byte by byte up to the first line end, so the call does not wait for more output from a
    // server that keeps running. A server that exits early ends the loop too, with whatever it had
    // printed.
    while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
        firstLine += c;

    // Empty when the phrase is missing, so the one check below catches both a server that died and
    // an unexpected first line.
    const auto base = firstLine.fromFirstOccurrenceOf ("listening on ", false, false).trim();

    if (! base.startsWith ("http://"))
    {
        std::cerr << "the local API server did not start: " << firstLine << "\n";
        return 1;
    }

    std::cout << "local API server: " << base << "\n";
    const auto blob = post (base + "/dev/blob", makeJsonObject ({
                                                    { "name", "bench-512.bin" },
                                                    { "mib",  512             }
    }));
    const auto url = blob["url"].toString();
    const auto sha = blob["sha256"].toString();
    const auto size = (juce::int64) blob["size"];
    std::cout << "archive: " << size << " bytes, sha256 " << sha << "\n";

    std::vector<double> hubTimes, curlTimes, curlAloneTimes;
    const auto part = scratch.getChildFile ("hub.part");
    const auto curlFile = scratch.getChildFile ("curl.zip");

    // The three ways take turns within each round, so a slow spell of the machine tends to touch
    // all of them and not one alone. Files are deleted outside the timed spans, and each download
    // starts without an old file in its place.
    for (int i = 0; i < runs; ++i)
    {
        part.deleteFile();
        auto start = nowMs();
        const auto download = downloadPart (juce::URL (url), part, size, [] (juce::int64, juce::int64) {}, nullptr);
        // The digest arrives with the download result, so the hub's timed span covers transfer and
        // hashing together, as the curl and sha256sum span does.
        const bool hubOk = download.outcome.wasDone() && download.digest == sha;
        hubTimes.push_back (nowMs() - start);
        part.deleteFile();

        curlFile.deleteFile();
        start = nowMs();
        const auto sum = shell ("curl -s -o '" + curlFile.getFullPathName() + "' '" + url + "' && sha256sum '"
                                + curlFile.getFullPathName() + "'");
        curlTimes.push_back (nowMs() - start);
        // sha256sum prints the digest before the file name, hence a comparison with the start. If
        // curl fails, && skips sha256sum and the digest is not there.
        const bool curlOk = sum.startsWith (sha);
        curlFile.deleteFile();

        // The download alone: the floor a download that verifies on the way can reach.
        start = nowMs();
        shell ("curl -s -o '" + curlFile.getFullPathName() + "' '" + url + "'");
        curlAloneTimes.push_back (nowMs() - start);
        curlFile.deleteFile();

        // Printed before the check below, so a round that fails still shows its times and which
        // side failed.
        std::cout << "run " << (i + 1) << ": hub " << juce::String (hubTimes.back(), 0) << " ms"
                  << (hubOk ? "" : " (FAILED)") << ", curl + sha256sum " << juce::String (curlTimes.back(), 0)
                  << " ms" << (curlOk ? "" : " (FAILED)") << ", curl -o alone " << juce::String (curlAloneTimes.back(), 0)
                  << " ms\n";

        if (! hubOk || ! curlOk)
            return 1;
    }

    const auto hub = median (hubTimes), reference = median (curlTimes);
    // A ratio below 1 means the hub was faster: 900 ms against 1200 ms prints 0.75x.
    std::cout << "download and verify, median of " << runs << ": hub " << juce::String (hub, 0)
              << " ms, curl -o + sha256sum " << juce::String (reference, 0) << " ms, ratio "
              << juce::String (hub / reference, 2) << "x; curl -o alone " << juce::String (median (curlAloneTimes), 0)
              << " ms, ratio " << juce::String (hub / median (curlAloneTimes), 2) << "x\n";

    // One authenticated API request, the hub's client against curl.
    ApiClient api (base);
    api.login ("demo@quorvane.test", "pellory-demo-2026");
    // A second sign-in, by plain request, gets a token that can be put on curl's command line; the
    // ApiClient signs in for itself.
    const auto login = post (base + "/v1/auth/login", makeJsonObject ({
                                                          { "email",    "demo@quorvane.test" },
                                                          { "password", "pellory-demo-2026"  }
    }));
    const auto token = login["access_token"].toString();
    std::vector<double> apiTimes, curlApiTimes;

    for (int i = 0; i < 20; ++i)
    {
        auto start = nowMs();
        // The hub's figure is the wall time around the whole call, while curl's below is the time
        // it reports for the exchange.
        const bool ok = api.getJson ("/v1/products?lang=fr").succeeded();
        apiTimes.push_back (nowMs() - start);

        // curl's own measure of the exchange, without the start of its process.
        const auto seconds = shell ("curl -s -o /dev/null -w '%{time_total}' -H 'Content-Type: application/json'"
                                    " -H 'Authorization: Bearer "
                                    + token + "' '" + base + "/v1/products?lang=fr'");
        // time_total is in seconds, so 0.0123 becomes 12.3 ms.
        curlApiTimes.push_back (seconds.getDoubleValue() * 1000.0);

        if (! ok)
        {
            std::cerr << "the API request failed\n";
            return 1;
        }
    }

    std::cout << "one API request (GET /v1/products), median of 20: hub " << juce::String (median (apiTimes), 1)
              << " ms, curl " << juce::String (median (curlApiTimes), 1) << " ms (curl's own time_total)\n";

    // The server is stopped before its work directory is deleted, so it cannot write there during
    // the removal.
    server.kill();
    scratch.deleteRecursively();
    return 0;
}
} // namespace
} // namespace pellory

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1 run; 80 is lowered to 50.
    const int runs = argc > 1 ? juce::jlimit (1, 50, juce::String (argv[1]).getIntValue()) : 5;
    return pellory::run (runs);
}
