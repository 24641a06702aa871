// An install through the hub (descriptor, download, digest, unpack, place, record) against the
// shell pipeline `curl -o && sha256sum && unzip && mv` on the same archive from the same local
// API server, run side by side; prints the medians and their ratio.
//
//     pellory_bench_install [runs]      (default 3)
#include "bench/BenchSupport.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "controller/Controller.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pellory::bench
{
namespace
{
double hubInstall (Controller& controller, const Product& product)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    controller.install (product);
    runMessageLoopUntil ([&] { return ! controller.getJob (product.id).running; }, 1200000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    if (controller.getJob (product.id).message.isNotEmpty()
        || controller.getInstallState (product) != InstallState::installed)
    {
        std::printf ("the hub's install of %s failed: %s\n", product.id.toRawUTF8(),
                     controller.getJob (product.id).message.toRawUTF8());
        return -1.0;
    }

    controller.uninstall (product);
    runMessageLoopUntil ([&] { return controller.getInstallState (product) == InstallState::notInstalled; }, 600000);
    return elapsed;
}

double pipeline (const juce::var& descriptor, const juce::File& work, const juce::String& item)
{
    work.deleteRecursively();
    work.createDirectory();
    const auto zip = work.getChildFile ("archive.zip").getFullPathName();
    const auto unpacked = work.getChildFile ("unpacked").getFullPathName();
    const auto target = work.getChildFile ("target").getFullPathName();
    const auto command = "curl -s -f -o '" + zip + "' '" + descriptor["url"].toString() + "'"
                         + " && echo '" + descriptor["sha256"].toString() + "  " + zip + "' | sha256sum -c --quiet"
                         + " && unzip -q '" + zip + "' -d '" + unpacked + "'"
                         + " && mkdir -p '" + target + "' && mv '" + unpacked + "/" + item + "' '" + target + "/'";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool ok = runToEnd ({ "bash", "-c", command }, 1200000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    work.deleteRecursively();
    return ok ? elapsed : -1.0;
}
} // namespace
} // namespace pellory::bench

int main (int argc, char** argv)
{
    using namespace pellory;
    using namespace pellory::bench;
    juce::ScopedJuceInitialiser_GUI gui;
    const int runs = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 3;

    const auto scratch = juce::File (PELLORY_BENCH_SCRATCH).getChildFile ("install");
    scratch.deleteRecursively();
    const auto home = scratch.getChildFile ("home");
    const auto data = scratch.getChildFile ("data");
    if (! makeCatalogue (0, data, { "--big-archives" }))
    {
        std::printf ("could not generate the catalogue\n");
        return 1;
    }

    DevApiServer server ({ "--data", data.getFullPathName() }, 600000);
    useSandboxedHome (home, server.baseUrl());

    Controller controller;
    controller.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
    runMessageLoopUntil ([&] { return controller.isSignedIn() && controller.getBusyCount() == 0; }, 60000);

    if (! controller.isSignedIn() || controller.getProducts().isEmpty())
    {
        std::printf ("the hub did not sign in and load the catalogue at %s (server running: %d, signed in: %d, products: %d, status: %s)\n",
                     server.baseUrl().toRawUTF8(), (int) server.isRunning(),
                     (int) controller.isSignedIn(), controller.getProducts().size(),
                     controller.getStatusMessage().toRawUTF8());
        return 1;
    }
    const auto token = server.signIn();

    std::printf ("%-34s %10s %10s %8s\n", "install (median ms)", "hub", "pipeline", "ratio");

    for (const auto* id : { "bench-one-file", "bench-many-files" })
    {
        Product product;
        for (const auto& p : controller.getProducts())
            if (p.id == id)
                product = p;

        if (product.id.isEmpty())
        {
            std::printf ("%s: not in the catalogue\n", id);
            return 1;
        }

        const auto descriptor = server.request ("GET", "/v1/download/" + product.id + "/linux", {}, token);
        std::vector<double> hub, shell;

        for (int r = 0; r < runs; ++r)
        {
            // The server builds each archive once; the first download warms it for both.
            hub.push_back (hubInstall (controller, product));
            shell.push_back (pipeline (descriptor, scratch.getChildFile ("pipeline"), "Apps/" + product.install[0].path.fromLastOccurrenceOf ("/", false, false)));
        }

        const auto h = median (hub), s = median (shell);
        std::printf ("%-34s %10.0f %10.0f %7.2fx\n",
                     juce::String (product.id == "bench-one-file" ? "one 512 MiB file" : "2,000 files, 200 MiB").toRawUTF8(),
                     h, s, s > 0 ? h / s : 0.0);
        std::fflush (stdout);
    }

    scratch.deleteRecursively();
    return 0;
}
