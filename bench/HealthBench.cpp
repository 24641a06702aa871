// The look at an installed product's files, at 10,000 files on a warm cache: the quick look
// (each file's size) against `find -printf %s` over the same folder, and the deep look (every
// byte hashed) against `sha256sum` of the same files. Medians of several runs.
//
//   pellory_bench_health [files] [runs]      (default 10,000 files, 7 runs)
#include "bench/BenchSupport.h"
#include "installer/Installer.h"
#include "support/TestArchives.h"
#include <cstdio>
#include <functional>

namespace
{
// Gives -1 when the run reports failure, a value no real duration has. The condition is evaluated
// first, so the second clock reading comes after the run has ended.
double millisecondsOf (const std::function<bool()>& run)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    return run() ? juce::Time::getMillisecondCounterHiRes() - start : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace pellory;
    const int count = argc > 1 ? std::atoi (argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi (argv[2]) : 7;
    const auto work = juce::File (PELLORY_BENCH_SCRATCH).getChildFile ("health");
    work.deleteRecursively();
    const auto folders = InstallFolders::underRoot (work.getChildFile ("disk"));
    const Installer installer (folders);
    const auto archive = work.getChildFile ("archive.zip");

    std::vector<std::pair<juce::String, juce::String>> files;

    // Spreads the files over 100 folders with sizes from 1,000 to 3,999 bytes: file 2999 has 3,999
    // and file 3000 starts again at 1,000. The default 10,000 files come to about 24 MB, which is
    // what the deep look hashes.
    for (int i = 0; i < count; ++i)
        files.push_back ({ "Pack.ens/Samples/" + juce::String (i % 100) + "/Sample" + juce::String (i) + ".wav",
                           juce::String::repeatedString ("s", 1000 + i % 3000) });

    // One entry names the whole folder, so all the files belong to a single installed item.
    juce::Array<InstallEntry> entries;
    entries.add ({ "Pack.ens", "reaktor" });

    // The order matters: the digest is taken from the archive that writeZip has just finished, and
    // || stops at the first step that fails.
    if (! work.createDirectory() || ! writeZip (archive, files)
        || installer.installArchive ("pack", "1.0.0", archive, sha256Of (archive), entries, {}).hasFailed())
        return 1;

    const auto item = folders.reaktorFolder.getChildFile ("Pack.ens");
    std::vector<double> quick, list, find, deep, sum;

    for (int r = 0; r < runs; ++r)
    {
        // The time counts only if the product was found, undamaged and with its manifest, so a
        // look that skipped the files cannot pass as a quick one.
        quick.push_back (millisecondsOf ([&] {
            const auto health = installer.checkInstalledProducts();
            return health.count ("pack") == 1 && ! health.at ("pack").isDamaged() && health.at ("pack").hasManifest;
        }));
        // Timed on its own to show how much of the quick look goes into reading the manifest.
        list.push_back (millisecondsOf ([&] { return InstallManifest::read (installer.manifestFileOf ("pack")).has_value(); }));
        find.push_back (millisecondsOf ([&] {
            // The path after the script becomes its $0, so the shell never parses the path as
            // code.
            return bench::runToEnd ({ "sh", "-c", "find \"$0\" -type f -printf '%s\\n' >/dev/null", item.getFullPathName() }, 60000);
        }));
        deep.push_back (millisecondsOf ([&] {
            const auto health = installer.verifyProduct ("pack", {}, nullptr);
            return health.has_value() && ! health->isDamaged();
        }));
        // xargs shares the files out over as many sha256sum calls as the argument limit needs, one
        // after another.
        sum.push_back (millisecondsOf ([&] {
            return bench::runToEnd ({ "sh", "-c", "find \"$0\" -type f -print0 | xargs -0 sha256sum >/dev/null", item.getFullPathName() }, 60000);
        }));
    }

    const auto q = bench::median (quick), f = bench::median (find), d = bench::median (deep), s = bench::median (sum);
    std::printf ("| %d files, median of %d | hub | anchor | ratio |\n|---|---|---|---|\n", count, runs);
    // Ratios are the hub's time over the anchor's: 15 ms against 30 ms prints 0.50x, so below 1
    // the hub is faster.
    std::printf ("| quick look (sizes) vs find -printf %%s | %.1f ms | %.1f ms | %.2fx |\n", q, f, q / f);
    std::printf ("| of which reading the list of files | %.1f ms | | |\n", bench::median (list));
    std::printf ("| deep look (SHA-256) vs find | xargs sha256sum | %.1f ms | %.1f ms | %.2fx |\n", d, s, d / s);
    work.deleteRecursively();
    return 0;
}
