// An install through the hub (descriptor, download, digest, unpack, place, record) against the
// shell pipeline `curl -o && sha256sum && unzip && mv` and against `curl -o` alone (the download
// floor) on the same archive from the same local API server, run side by side; prints medians,
// with the processor time of the hub and of curl (what an install waits for on a few cores).
//
// The floor printed beside them is the processor time of the hub and of the server during the
// hub's install, spread over every core: no schedule of that work on this machine ends sooner.
//
// --capped: the server paces every connection at 20 MiB/s, as a mirror that caps each one
// does; one 512 MiB file, the hub against `curl -o` (one connection), `aria2c -x4 -s4` (four
// ranges) alone and each followed by sha256sum, unzip and mv.
//
//     pellory_bench_install [runs] [--capped]      (default 3 runs)
#include "bench/BenchSupport.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "controller/Controller.h"
#include <sys/resource.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pellory::bench
{
namespace
{
constexpr int capRateKibS = 20 * 1024;

/** The processor time, user and system, of this process's threads or of its children waited for. */
double cpuMs (int who)
{
    rusage use {};
    getrusage (who, &use);
    return (double) (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 + (double) (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
}

/** The processor time the local API server has taken so far, from its own count. */
double serverCpuMs (DevApiServer& server)
{
    return (double) server.control ("GET", "/dev/usage")["cpu_ms"];
}

/** The time of the hub's install; `cpu` gets the processor time it took (the server runs apart). */
double hubInstall (Controller& controller, const Product& product, double& cpu)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto cpuBefore = cpuMs (RUSAGE_SELF);
    controller.install (product);
    runMessageLoopUntil ([&] { return ! controller.getJob (product.id).running; }, 1200000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    cpu = cpuMs (RUSAGE_SELF) - cpuBefore;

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

enum class Fetcher
{
    curl, // one connection
    aria2 // four ranges at once
};

/** The shell's download of the archive into `zip`. */
juce::String fetchCommand (Fetcher fetcher, const juce::var& descriptor, const juce::String& zip)
{
    if (fetcher == Fetcher::curl)
        return "curl -s -f -o '" + zip + "' '" + descriptor["url"].toString() + "'";

    const auto file = juce::File (zip);
    return "aria2c -q -x4 -s4 --allow-overwrite=true --file-allocation=none --auto-file-renaming=false -d '"
           + file.getParentDirectory().getFullPathName() + "' -o '" + file.getFileName() + "' '" + descriptor["url"].toString() + "'";
}

/** The time of the shell's download alone, or followed by the check, unpack and move of `item`
    when it is not empty; -1 when a step failed. `cpu` gets the processor time of its programs. */
double pipeline (Fetcher fetcher, const juce::var& descriptor, const juce::File& work, const juce::String& item, double* cpu = nullptr)
{
    work.deleteRecursively();
    work.createDirectory();
    const auto zip = work.getChildFile ("archive.zip").getFullPathName();
    const auto unpacked = work.getChildFile ("unpacked").getFullPathName();
    const auto target = work.getChildFile ("target").getFullPathName();
    auto command = fetchCommand (fetcher, descriptor, zip);

    if (item.isNotEmpty())
        command += " && echo '" + descriptor["sha256"].toString() + "  " + zip + "' | sha256sum -c --quiet"
                   + " && unzip -q '" + zip + "' -d '" + unpacked + "'"
                   + " && mkdir -p '" + target + "' && mv '" + unpacked + "/" + item + "' '" + target + "/'";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto cpuBefore = cpuMs (RUSAGE_CHILDREN);
    const bool ok = runToEnd ({ "bash", "-c", command }, 1200000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    if (cpu != nullptr)
        *cpu = cpuMs (RUSAGE_CHILDREN) - cpuBefore;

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
    int runs = 3;
    bool capped = false;

    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--capped")
            capped = true;
        else
            runs = juce::jmax (1, std::atoi (argv[i]));
    }

    const auto scratch = juce::File (PELLORY_BENCH_SCRATCH).getChildFile ("install");
    scratch.deleteRecursively();
    const auto home = scratch.getChildFile ("home");
    const auto data = scratch.getChildFile ("data");
    if (! makeCatalogue (0, data, { "--big-archives" }))
    {
        std::printf ("could not generate the catalogue\n");
        return 1;
    }

    juce::StringArray serverArguments { "--data", data.getFullPathName() };

    if (capped)
        serverArguments.addArray ({ "--rate-kib-s", juce::String (capRateKibS) });

    DevApiServer server (serverArguments, 600000);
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

    if (capped)
        std::printf ("%-26s %8s %8s %8s %8s %8s %9s %9s\n", "capped 20 MiB/s (median ms)", "hub", "curl -o", "+unzip",
                     "aria2c", "+unzip", "hub/aria2", "hub/curl+");
    else
        std::printf ("%-26s %8s %8s %8s %9s %9s %8s %8s %8s %10s\n", "install (median ms)", "hub", "curl -o", "pipeline", "hub/curl", "hub/pipe",
                     "hub CPU", "curl CPU", "floor", "floor/curl");

    for (const auto* id : { "bench-one-file", "bench-many-files" })
    {
        if (capped && juce::String (id) != "bench-one-file")
            continue;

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
        const auto item = "Apps/" + product.install[0].path.fromLastOccurrenceOf ("/", false, false);
        const auto work = scratch.getChildFile ("pipeline");
        std::vector<double> hub, curlAlone, curlPipeline, ariaAlone, ariaPipeline, hubCpu, curlCpu, floor;

        for (int r = 0; r < runs; ++r)
        {
            // The server builds each archive once; the first download warms it for all.
            double cpu = 0.0, shellCpu = 0.0;
            const auto serverBefore = serverCpuMs (server);
            hub.push_back (hubInstall (controller, product, cpu));
            hubCpu.push_back (cpu);
            // The uninstall inside hubInstall costs the server nothing.
            floor.push_back ((cpu + serverCpuMs (server) - serverBefore) / juce::SystemStats::getNumCpus());
            curlAlone.push_back (pipeline (Fetcher::curl, descriptor, work, {}, &shellCpu));
            curlCpu.push_back (shellCpu);
            curlPipeline.push_back (pipeline (Fetcher::curl, descriptor, work, item));

            if (capped)
            {
                ariaAlone.push_back (pipeline (Fetcher::aria2, descriptor, work, {}));
                ariaPipeline.push_back (pipeline (Fetcher::aria2, descriptor, work, item));
            }
        }

        const auto ratio = [] (double a, double b) { return b > 0 ? a / b : 0.0; };
        const auto h = median (hub), c = median (curlAlone), p = median (curlPipeline);
        const auto name = juce::String (product.id == "bench-one-file" ? "one 512 MiB file" : "2,000 files, 200 MiB");

        if (capped)
        {
            const auto a = median (ariaAlone), ap = median (ariaPipeline);
            std::printf ("%-26s %8.0f %8.0f %8.0f %8.0f %8.0f %8.2fx %8.2fx\n", name.toRawUTF8(), h, c, p, a, ap,
                         ratio (h, a), ratio (h, p));
        }
        else
        {
            // Processor time, not a ratio: on a machine of few cores it is what an install waits for.
            std::printf ("%-26s %8.0f %8.0f %8.0f %8.2fx %8.2fx %8.0f %8.0f %8.0f %9.2fx\n", name.toRawUTF8(), h, c, p, ratio (h, c), ratio (h, p),
                         median (hubCpu), median (curlCpu), median (floor), ratio (median (floor), c));
        }

        std::fflush (stdout);
    }

    scratch.deleteRecursively();
    return 0;
}
