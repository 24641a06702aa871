// The hub's SHA-256 of a file against `openssl dgst -sha256` and `sha256sum` on the same file,
// read from the page cache by all three (each is run once before the timed runs).
//
//   pellory_bench_sha256 [RUNS] [MIB]      (default: 5 runs of a 512 MiB file)
#include "bench/Median.h"
#include "installer/FileDigest.h"
#include <algorithm>
#include <functional>
#include <iostream>
#include <vector>

namespace pellory
{
namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

using bench::median;

/** Runs a program and returns the first word of its output, or empty on failure. */
juce::String firstWordOf (const juce::StringArray& arguments)
{
    // Both a program that cannot start and one with a non-zero exit code end as an empty string,
    // which the length check in run() refuses as a digest.
    juce::ChildProcess child;

    if (! child.start (arguments))
        return {};

    // The output is drained first, so the program cannot block on a full pipe before the wait for
    // its exit.
    const auto output = child.readAllProcessOutput();
    return child.waitForProcessToFinish (120000) && child.getExitCode() == 0
               ? output.upToFirstOccurrenceOf (" ", false, false).trim()
               : juce::String();
}

bool writeRandomFile (const juce::File& file, int mib)
{
    juce::FileOutputStream out (file);

    // A FileOutputStream opens an existing file at its end, so it is moved to the start and cut
    // there before anything is written.
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return false;

    // The fixed seed gives the same bytes on each run, so digests and times of separate runs
    // concern the same content.
    juce::Random random (20261217);
    juce::HeapBlock<char> chunk (1 << 20);

    // One chunk is 1 << 20 bytes, or 1 MiB, so the number of passes is the size in MiB: 512 passes
    // give 536,870,912 bytes.
    for (int i = 0; i < mib; ++i)
    {
        random.fillBitsRandomly (chunk.getData(), 1 << 20);

        if (! out.write (chunk.getData(), 1 << 20))
            return false;
    }

    // Flushed before the status is read, so that an error in writing the last buffered bytes still
    // counts.
    out.flush();
    return out.getStatus().wasOk();
}

int run (int runs, int mib)
{
    const auto scratch = juce::File (PELLORY_BENCH_SCRATCH).getChildFile ("sha256");
    scratch.deleteRecursively();

    if (! scratch.createDirectory())
        return 1;

    const auto file = scratch.getChildFile ("blob.bin");

    if (! writeRandomFile (file, mib))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    const auto path = file.getFullPathName();
    // A way to hash the file, with the times of its measured runs.
    struct Tool
    {
        const char* name;
        std::function<juce::String()> digest;
        std::vector<double> times;
    };
    // The order matters: index 1 is the anchor of the printed ratios and index 2 gives the
    // expected digest. With -r, openssl puts the digest first as sha256sum does, so firstWordOf
    // serves both.
    Tool tools[] = {
        { "hub",                  [&] { return sha256HexOfFile (file); },                                                                 {} },
        { "openssl dgst -sha256", [&] { return firstWordOf ({ "openssl", "dgst", "-sha256", "-r", path }).trimCharactersAtStart ("*"); }, {} },
        { "sha256sum",            [&] { return firstWordOf ({ "sha256sum", path }); },                                                    {} },
    };

    const auto expected = tools[2].digest();

    // This untimed round also warms the page cache. The length of 64 is 256 bits in hexadecimal at
    // 4 bits a digit; without that test, tools that all failed would agree on an empty string.
    for (auto& tool : tools)
        if (tool.digest() != expected || expected.length() != 64)
        {
            std::cerr << tool.name << " disagrees: " << tool.digest() << " vs " << expected << "\n";
            return 1;
        }

    // Tools alternate within a round, so a passing load on the machine is not charged to one of
    // them alone.
    for (int r = 0; r < runs; ++r)
        for (auto& tool : tools)
        {
            const auto start = nowMs();
            tool.digest();
            tool.times.push_back (nowMs() - start);
        }

    const auto anchor = median (tools[1].times);
    std::cout << "SHA-256 of " << mib << " MiB from the page cache, median of " << runs << " runs\n";

    for (auto& tool : tools)
    {
        // The rate is size over seconds: 512 MiB in a median of 250 ms gives 512 / 0.25 = 2048
        // MiB/s.
        const auto ms = median (tool.times);
        std::cout << "  " << juce::String (tool.name).paddedRight (' ', 22) << juce::String (juce::roundToInt (ms)).paddedLeft (' ', 7) << " ms  "
                  << juce::String (juce::roundToInt (mib / (ms / 1000.0))).paddedLeft (' ', 6) << " MiB/s  "
                  << juce::String (ms / anchor, 2) << "x openssl\n";
    }

    scratch.deleteRecursively();
    return 0;
}
} // namespace
} // namespace pellory

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and becomes 1, both here and for the size.
    const int runs = argc > 1 ? juce::jlimit (1, 100, std::atoi (argv[1])) : 5;
    const int mib = argc > 2 ? juce::jlimit (1, 8192, std::atoi (argv[2])) : 512;
    return pellory::run (runs, mib);
}
