// How long the signed-in screen takes to answer a filter switch, and how much memory a product
// costs, by catalogue size. The hub's own MainComponent in a real window, against the local API
// server serving a generated catalogue.
//
//     pellory_bench_filter [N ...]      (default: 1 100 1000 10000)
#include "bench/BenchSupport.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "ui/WindowDriver.h"
#include "ui/SearchField.h"
#include "model/BoundedJson.h"
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <vector>

namespace pellory::bench
{
namespace
{
/** Heap bytes in use: unlike the resident size, memory freed to the allocator counts out. */
double heapKiB()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / 1024.0;
}

/** What the catalogue itself takes once read: its products, nothing of the hub. */
double catalogueKiB (const juce::File& catalogueFile)
{
    const auto before = heapKiB();
    auto products = parseCatalogue (parseBoundedJsonFile (catalogueFile).value_or (juce::var())["products"]);
    const auto after = heapKiB();
    return products.isEmpty() ? 0.0 : after - before;
}

double residentKiB()
{
    const auto statm = juce::File ("/proc/self/statm").loadFileAsString();
    const auto pages = juce::StringArray::fromTokens (statm, " ", "")[1].getLargeIntValue();
    return (double) pages * 4.0;
}

struct Window final : public juce::DocumentWindow
{
    explicit Window (juce::Component* content) : DocumentWindow ("bench", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentNonOwned (content, true);
        setVisible (true);
    }
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    void closeButtonPressed() override {}
};

void measure (int count)
{
    const auto scratch = juce::File (PELLORY_BENCH_SCRATCH).getChildFile ("filter-" + juce::String (count));
    scratch.deleteRecursively();
    const auto home = scratch.getChildFile ("home");
    const auto data = scratch.getChildFile ("data");
    const auto registry = home.getChildFile (".config/Quorvane/Hub/installed.json");

    if (! makeCatalogue (count, data, { "--installed-registry", registry.getFullPathName() }))
    {
        std::printf ("%7d  could not generate the catalogue\n", count);
        return;
    }

    DevApiServer server ({ "--data", data.getFullPathName() });
    useSandboxedHome (home, server.baseUrl());

    const auto catalogueOwn = catalogueKiB (data.getChildFile ("catalogue.json"));
    const auto before = residentKiB();
    const auto heapBefore = heapKiB();
    {
        MainComponent mc;
        Window window (&mc);
        WindowDriver driver (mc);
        auto& controller = mc.getController();

        controller.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        const bool loaded = runMessageLoopUntil ([&] {
            return controller.isSignedIn() && controller.getBusyCount() == 0
                   && controller.getProducts().size() >= count;
        }, 120000);
        runMessageLoopUntil ([] { return false; }, 1500); // let the screen settle

        if (! loaded)
        {
            std::printf ("%7d  the catalogue did not load\n", count);
            return;
        }

        const auto after = residentKiB();
        const auto heapAfter = heapKiB();
        const auto catalogueBytes = data.getChildFile ("catalogue.json").getSize();
        std::vector<double> times;
        const int filters[] = { 1, 2, 0 };

        for (int round = 0; round < 5; ++round)
        {
            for (auto f : filters)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                driver.setFilter (f);
                if (auto* peer = window.getPeer())
                    peer->performAnyPendingRepaintsNow();
                times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
                runMessageLoopUntil ([] { return false; }, 50);
            }
        }

        // Typing a query into the plug-ins view's search field, a keystroke at a time, each
        // shown before the next: from every product matching down to one.
        driver.setFilter (0);
        auto& search = driver.get<SearchField> ("search");
        const auto query = juce::String::fromUTF8 ("g\xc3\xa9n\xc3\xa9rated 04242");
        std::vector<double> keys;

        for (int round = 0; round < 3; ++round)
        {
            for (int n = 1; n <= query.length(); ++n)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                search.setText (query.substring (0, n));
                if (auto* peer = window.getPeer())
                    peer->performAnyPendingRepaintsNow();
                keys.push_back (juce::Time::getMillisecondCounterHiRes() - start);
                runMessageLoopUntil ([] { return false; }, 20);
            }

            search.setText ({});
            runMessageLoopUntil ([] { return false; }, 50);
        }

        const auto perProduct = [count] (double kib) { return kib / juce::jmax (1, count); };
        std::printf ("%7d  %10.1f  %9.1f  %8.1f  %12.2f  %13.2f  %14.2f  %13.2f  %13.2f\n", count, median (times),
                     median (keys), *std::max_element (keys.begin(), keys.end()),
                     perProduct (after - before), perProduct (heapAfter - heapBefore), perProduct (catalogueOwn),
                     perProduct (heapAfter - heapBefore - catalogueOwn), (double) catalogueBytes / 1024.0 / juce::jmax (1, count));
        std::fflush (stdout);
    }
    scratch.deleteRecursively();
}
} // namespace
} // namespace pellory::bench

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
    // No application object: keeps Xlib's default error handler from ending the process.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<int> counts;

    for (int i = 1; i < argc; ++i)
        counts.push_back (std::atoi (argv[i]));

    if (counts.empty())
        counts = { 1, 100, 1000, 10000 };

    // Per product: the resident size's growth, the heap's growth, the heap the catalogue's own
    // products take, the hub's heap beyond them, and the catalogue's JSON.
    std::printf ("products  switch ms  search ms  max ms  RSS KiB/prod  heap KiB/prod  catalogue KiB  beyond KiB/p  JSON KiB/prod   (median of 15 filter switches; search: median and worst of 45 keystrokes)\n");
    for (auto n : counts)
        pellory::bench::measure (n);

    return 0;
}
