// A hub core in a process of its own, for tests that kill it, limit its file sizes, or run
// two of them at once. Arguments are key=value pairs after the mode:
//   install root=... archive=... id=... version=... entries=path>kind|path>kind [stop=step] [fsize=bytes]
//   many root=... archives=... prefix=... count=N
//   download root=... url=... size=... sha256=... id=... version=... entries=... [kill_after=bytes [settle_ms=M]]
// It prints the result of each job on its own line ("ok" or the failure text) and exits with 0
// when every job succeeded. With stop=step it kills itself (SIGKILL) when the step is reached,
// with kill_after=N once N bytes of the download are on disk (with settle_ms=M, M ms after that).
#include "installer/FileDigest.h"
#include "installer/Installer.h"
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace pellory
{
namespace
{
juce::StringPairArray parseArguments (int argc, char** argv)
{
    juce::StringPairArray args;

    for (int i = 2; i < argc; ++i)
    {
        const auto a = juce::String::fromUTF8 (argv[i]);
        args.set (a.upToFirstOccurrenceOf ("=", false, false), a.fromFirstOccurrenceOf ("=", false, false));
    }

    return args;
}

void print (const juce::String& result)
{
    std::printf ("%s\n", result.isEmpty() ? "ok" : result.toRawUTF8());
    std::fflush (stdout);
}

int install (const juce::StringPairArray& args)
{
    Installer installer (InstallFolders::underRoot (juce::File (args["root"])));
    const auto stop = args["stop"];

    installer.onStep = [stop] (const juce::String& step) {
        if (step == stop)
            ::raise (SIGKILL);
    };

    if (args["fsize"].isNotEmpty())
    {
        // A full disk, as a process sees it: writes past the limit fail with EFBIG.
        std::signal (SIGXFSZ, SIG_IGN);
        const auto limit = (rlim_t) args["fsize"].getLargeIntValue();
        const rlimit r { limit, limit };
        setrlimit (RLIMIT_FSIZE, &r);
    }

    juce::Array<InstallEntry> entries;

    for (const auto& e : juce::StringArray::fromTokens (args["entries"], "|", ""))
        entries.add ({ e.upToFirstOccurrenceOf (">", false, false), e.fromFirstOccurrenceOf (">", false, false) });

    // As a download leaves it: the whole archive as a ".zip" file in the download folder.
    installer.downloadFolder.createDirectory();
    const auto part = installer.downloadFolder.getChildFile (args["id"] + "-" + args["version"] + ".zip");

    if (! juce::File (args["archive"]).copyFileTo (part))
    {
        print ("cannot copy the archive");
        return 2;
    }

    const auto digest = sha256HexOfFile (part);
    const auto result = installer.installArchive (args["id"], args["version"], part, digest, entries, {});
    part.deleteFile();
    print (result.getText());
    return result.wasDone() ? 0 : 1;
}

juce::Array<InstallEntry> entriesFrom (const juce::String& text)
{
    juce::Array<InstallEntry> entries;

    for (const auto& e : juce::StringArray::fromTokens (text, "|", ""))
        entries.add ({ e.upToFirstOccurrenceOf (">", false, false), e.fromFirstOccurrenceOf (">", false, false) });

    return entries;
}

int download (const juce::StringPairArray& args)
{
    Installer installer (InstallFolders::underRoot (juce::File (args["root"])));
    const auto killAfter = args["kill_after"].getLargeIntValue();
    const auto settleMs = args["settle_ms"].getDoubleValue();
    const std::atomic<bool> never { false };
    double reachedAt = -1.0;

    const auto result = installer.downloadAndInstall (args["id"], args["version"], juce::URL (args["url"]),
                                                      args["size"].getLargeIntValue(), args["sha256"],
                                                      entriesFrom (args["entries"]), {}, &never,
                                                      [killAfter, settleMs, &reachedAt] (juce::int64 done, juce::int64) {
        if (killAfter <= 0 || done < killAfter)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (reachedAt < 0.0)
            reachedAt = now;

        if (now - reachedAt >= settleMs)
            ::raise (SIGKILL);
    });
    print (result.getText());
    return result.wasDone() ? 0 : 1;
}

int many (const juce::StringPairArray& args)
{
    Installer installer (InstallFolders::underRoot (juce::File (args["root"])));
    const juce::File archives (args["archives"]);
    int failures = 0;

    for (int k = 0; k < args["count"].getIntValue(); ++k)
    {
        const auto id = args["prefix"] + juce::String (k);
        const auto archive = archives.getChildFile (id + ".zip");
        const auto result = installer.installArchive (id, "1." + juce::String (k), archive,
                                                      sha256HexOfFile (archive),
                                                      {
                                                          { id + ".ens", "reaktor" }
        },
                                                      {});
        print (id + " " + (result.wasDone() ? juce::String ("ok") : result.getText()));
        failures += result.wasDone() ? 0 : 1;
    }

    return failures == 0 ? 0 : 1;
}
} // namespace
} // namespace pellory

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    const auto mode = juce::String (argv[1]);
    const auto args = pellory::parseArguments (argc, argv);

    if (mode == "install")
        return pellory::install (args);

    if (mode == "many")
        return pellory::many (args);

    if (mode == "download")
        return pellory::download (args);

    return 2;
}
