// `pellory-cli update --all` of 10 products against the hub's own update of the same 10 (three
// at once in both), from the same local API server; prints the medians and their ratio. The
// command line's figure includes its whole run: start, keyring, session renewal, catalogue.
//
//     pellory_bench_cli_update [runs] [archive KiB]      (default 3 runs of 10 x 4096 KiB)
#include "bench/BenchSupport.h"
#include "controller/Controller.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/PrivateKeyring.h"
#include "support/Sandbox.h"
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pellory::bench
{
namespace
{
constexpr int productCount = 10;

// Stops at the first product the server refuses; those before it stay published at the new
// version.
bool publishAll (DevApiServer& server, const juce::Array<Product>& products, const juce::String& version)
{
    for (const auto& p : products)
    {
        // Starting at 0 makes a request that never sets a status count as a failure.
        int status = 0;
        server.control ("POST", "/dev/publish", juce::JSON::parse (R"({"id":")" + p.id + R"(","version":")" + version + R"("})"), &status);

        if (status != 200)
            return false;
    }

    return true;
}

// Asks the hub in both cases, so after the command line's run it also proves that the hub sees
// what the other program installed.
bool allAt (const Controller& hub, const juce::Array<Product>& products, const juce::String& version)
{
    for (const auto& p : products)
        if (hub.getInstalledVersion (p.id) != version)
            return false;

    return true;
}

/** Every product installed (or updated) through the hub, three at once; milliseconds. */
double hubInstallAll (Controller& hub, const juce::Array<Product>& products)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (const auto& p : products)
        hub.install (p);

    // The jobs report back through the message loop, so it has to run while they are waited for.
    // Running out of the 20 minutes is not reported here: the timed runs find it through allAt.
    runMessageLoopUntil ([&] { return ! hub.hasRunningJobs(); }, 1200000);
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace
} // namespace pellory::bench

int main (int argc, char** argv)
{
    using namespace pellory;
    using namespace pellory::bench;
    juce::ScopedJuceInitialiser_GUI gui;
    // atoi gives 0 for text that is no number, which jmax raises to 1, so the medians have at
    // least one value.
    const int runs = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 3;
    const int archiveKb = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 4096;

    Sandbox sandbox;
    PrivateKeyring keyring (sandbox);
    const auto data = sandbox.root().getChildFile ("data");

    if (! keyring.isRunning() || ! makeCatalogue (productCount, data))
    {
        std::printf ("could not start a keyring or generate the catalogue\n");
        return 1;
    }

    // Archives of a real plug-in's size rather than the generator's few KiB.
    auto catalogue = juce::JSON::parse (data.getChildFile ("catalogue.json"));

    // The payload size is changed in the file before the server starts on this folder.
    for (auto& p : *catalogue["products"].getArray())
        p.getDynamicObject()->setProperty ("archive_payload_kb", archiveKb);

    data.getChildFile ("catalogue.json").replaceWithText (juce::JSON::toString (catalogue, true));

    DevApiServer server ({ "--data", data.getFullPathName() }, 600000);
    // Has to come before ControllerSettings::fromEnvironment, and the server before it, since its
    // address is known only once it exists.
    sandbox.setEnv ("QVZ_API", server.baseUrl());

    auto settings = ControllerSettings::fromEnvironment();
    settings.logFile = juce::File();
    Controller hub (settings);
    hub.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
    runMessageLoopUntil ([&] { return hub.getBusyCount() == 0; }, 60000);
    const auto products = hub.getProducts();

    if (! hub.isSignedIn() || products.size() != productCount)
    {
        std::printf ("could not sign in or read the catalogue\n");
        return 1;
    }

    // An untimed first install: without it the hub's first timed run would install from nothing
    // instead of updating.
    hubInstallAll (hub, products);
    std::vector<double> hubTimes, cliTimes;

    for (int r = 0; r < runs; ++r)
    {
        // Each round uses two rising versions, one per side: round 0 publishes 2.0.0 for the hub
        // and 2.1.0 for the command line, round 1 publishes 2.2.0 and 2.3.0. Each side thus finds
        // all the products out of date when its turn comes.
        const auto hubVersion = "2." + juce::String (2 * r) + ".0", cliVersion = "2." + juce::String (2 * r + 1) + ".0";

        if (! publishAll (server, products, hubVersion))
            return 1;

        const auto hubMs = hubInstallAll (hub, products);

        if (! allAt (hub, products, hubVersion))
        {
            std::printf ("the hub's update failed\n");
            return 1;
        }

        if (! publishAll (server, products, cliVersion))
            return 1;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const bool ok = runToEnd ({ PELLORY_BENCH_CLI, "update", "--all" }, 1200000);
        const auto cliMs = juce::Time::getMillisecondCounterHiRes() - start;

        // An exit code of 0 is not enough: the versions must have moved too, or a run that updated
        // nothing would pass as a very fast one.
        if (! ok || ! allAt (hub, products, cliVersion))
        {
            std::printf ("pellory-cli update --all failed\n");
            return 1;
        }

        // Both times are kept only once both updates have been checked, so the two lists stay the
        // same length.
        hubTimes.push_back (hubMs);
        cliTimes.push_back (cliMs);
        std::printf ("run %d: hub %.0f ms, pellory-cli %.0f ms\n", r + 1, hubMs, cliMs);
    }

    const auto h = median (hubTimes), c = median (cliTimes);
    // The ratio is the command line's time over the hub's: 2,500 ms against 2,000 ms prints 1.25x,
    // and above 1 the hub is faster.
    std::printf ("update of %d products of %d KiB, median of %d: hub %.0f ms, pellory-cli update --all %.0f ms (%.2fx)\n",
                 productCount, archiveKb, runs, h, c, c / h);
    return 0;
}
