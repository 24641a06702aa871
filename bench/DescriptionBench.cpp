// The description check and the archive look-ups of an install, at growing numbers of items:
// linear work shows the same time per item at every size (quadratic work doubled it at each
// doubling: 10,000 items took 6.4 s and 40,000 took 67 s).
//
//   pellory_bench_description [largest]      (default 80,000 items)
#include "installer/CheckedZip.h"
#include "installer/Installer.h"
#include "support/TestArchives.h"
#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    using namespace pellory;
    const int largest = argc > 1 ? std::atoi (argv[1]) : 80000;
    const auto work = juce::File (PELLORY_BENCH_SCRATCH).getChildFile ("description");
    work.deleteRecursively();
    const auto folders = InstallFolders::underRoot (work.getChildFile ("disk"));
    const Installer installer (folders);
    const auto archive = work.getChildFile ("archive.zip");

    std::printf ("| items | description check | look-ups | per item |\n|---|---|---|---|\n");

    for (int n = largest / 8; n <= largest; n *= 2)
    {
        std::vector<RawZipEntry> files;
        juce::Array<InstallEntry> entries;

        for (int i = 0; i < n; ++i)
        {
            const auto name = "Ensembles/Item" + juce::String (i) + ".ens";
            files.push_back (rawFile (name, "x"));
            entries.add ({ name, "reaktor" });
        }

        if (! work.createDirectory() || ! writeRawZip (archive, files))
            return 1;

        // The last item lands on the first one's target: the whole list is checked, then refused.
        entries.add ({ "Other/Item0.ens", "reaktor" });
        auto start = juce::Time::getMillisecondCounterHiRes();
        const auto refused = installer.installArchive ("bench", "1", archive, "", entries, {});
        const auto checkMs = juce::Time::getMillisecondCounterHiRes() - start;

        start = juce::Time::getMillisecondCounterHiRes();
        const CheckedZip zip (archive);
        int found = 0;

        for (int i = 0; i < n; ++i)
            found += zip.find (entries.getReference (i).path).found ? 1 : 0;

        const auto findMs = juce::Time::getMillisecondCounterHiRes() - start;

        if (refused.wasDone() || found != n)
            return 1;

        std::printf ("| %d | %.1f ms | %.1f ms | %.2f us |\n", n, checkMs, findMs, 1000.0 * (checkMs + findMs) / n);
    }

    work.deleteRecursively();
    return 0;
}
