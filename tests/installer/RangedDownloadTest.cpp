/*
 * Downloads one large file from a local server as several byte ranges and checks what stays on
 * disk, and what is asked next, when an answer is cut, stalled, one byte short or cancelled.
 * SetUp() has the server make the file and computes the same range plan the download should
 * follow; the expected Range headers are derived from that plan. A test injects a fault, calls
 * fetch(), then compares the server's request log with the plan and the part with its note. The
 * part on disk carries the progress from one fetch() to the next, so a second call is a resume.
 * The log and the faults live in the server, and a test that runs several cases has to clear what
 * would spill into the next one.
 */
#include "installer/Installer.h"
#include "installer/PartDownload.h"
#include "installer/Sha256.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include <algorithm>

#if ! JUCE_WINDOWS
#include "support/ChildProcessRun.h"
#include <csignal>
#endif

namespace pellory
{
// A large archive fetched as several ranges at once from the local API server, each range
// misbehaving in turn: whatever one range does, the download ends (or goes on) as one.
class RangedDownloadTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        const auto blob = server.control ("POST", "/dev/blob", makeJsonObject ({
                                                                   { "name", "ranged.bin" },
                                                                   { "mib",  40           }
        }));
        // The address, digest and size come from the server's answer, so the checks compare
        // against what it really made rather than against constants repeated here.
        url = blob["url"].toString();
        sha256 = blob["sha256"].toString();
        size = static_cast<juce::int64> (blob["size"]);
        ASSERT_GT (size, rangedDownloadAbove);
        // Ranges are computed from the size with planRanges(), so the expected headers follow its
        // cutting if that changes; a test that names range 3 needs a plan of at least four.
        plan = planRanges (size);
        ASSERT_GT (plan.size(), (size_t) rangedConnections) << "more ranges than connections: they are taken in turn";

        ASSERT_TRUE (folders.downloadFolder.createDirectory());
        part = folders.downloadFolder.getChildFile ("ranged-1.0.part");
        server.control ("DELETE", "/dev/requests");
    }

    // Runs one download to its end on the calling thread and returns its result. An empty report
    // is replaced by a callback that does nothing. The part is not deleted first: whatever an
    // earlier call left at that path is where this one starts.
    PartDownload fetch (const PartProgress& report = {}, const std::atomic<bool>* cancel = nullptr,
                        const std::atomic<bool>* keep = nullptr)
    {
        const PartProgress quiet = [] (juce::int64, juce::int64) {};
        return downloadPart (juce::URL (url), part, size, report ? report : quiet, cancel, keep, 1);
    }

    /** The Range header of every archive request since the last call, in order ("": none). */
    juce::StringArray takeRanges()
    {
        juce::StringArray ranges;

        // The log is filtered by path, so requests for anything outside /files/ don't count. A
        // request without a Range header still adds an entry, the empty string, which is how a
        // plain download shows up.
        for (const auto& request : server.requests())
            if (request["path"].toString().startsWith ("/files/"))
                ranges.add (request["range"].toString());

        // Reading also empties the log, so two calls never return the same request. Some tests
        // call this just to drop what came before and ignore the result.
        server.control ("DELETE", "/dev/requests");
        return ranges;
    }

    // A span's end is exclusive while the last byte in a Range header is inclusive, hence the
    // minus one: a span from 100 to 200 with 50 bytes held gives "bytes=150-199".
    static juce::String rangeText (juce::int64 from, const ByteSpan& span)
    {
        return "bytes=" + juce::String (from) + "-" + juce::String (span.end - 1);
    }

    /** What each planned range asks, from `held` bytes past its start. */
    juce::StringArray planned (const std::vector<juce::int64>& held) const
    {
        juce::StringArray ranges;

        // held is indexed like the plan and without a check, so it needs one entry per planned
        // range; none() and firstHalves() both build it at that size.
        for (size_t i = 0; i < plan.size(); ++i)
            ranges.add (rangeText (plan[i].start + held[i], plan[i]));

        return ranges;
    }

    // Several connections ask at once, so their requests reach the log in no fixed order. Sorting
    // both sides compares them as sets that still count duplicates. The array is taken by value,
    // so the caller's order is kept.
    static juce::StringArray sorted (juce::StringArray a)
    {
        a.sortNatural();
        return a;
    }

    /** Nothing held of any range. */
    std::vector<juce::int64> none() const { return std::vector<juce::int64> (plan.size(), 0); }

    /** Half of each range the connections take first (the first, the last, then the next ones),
        nothing of the rest: what the server's stall fault leaves on each of the first answers. */
    std::vector<juce::int64> firstHalves() const
    {
        auto held = none();
        std::vector<size_t> first { 0, plan.size() - 1 };

        // With 4 connections and 6 ranges this would pick 0, 5, 1 and 2. SetUp() makes sure there
        // are more ranges than connections, which keeps the indices distinct and inside the plan.
        for (size_t i = 1; first.size() < (size_t) rangedConnections; ++i)
            first.push_back (i);

        for (const auto i : first)
            held[i] = (plan[i].end - plan[i].start) / 2;

        return held;
    }

    static juce::int64 sum (const std::vector<juce::int64>& held)
    {
        juce::int64 total = 0;

        for (const auto h : held)
            total += h;

        return total;
    }

    /** The bytes a range request asks for. */
    static juce::int64 askedBytes (const juce::String& range)
    {
        // "bytes=100-199" gives 199 - 100 + 1 = 100, both ends being included. It needs a real
        // header: the empty string of a plain request would count as 1 byte.
        const auto from = range.fromFirstOccurrenceOf ("=", false, false).upToFirstOccurrenceOf ("-", false, false);
        const auto to = range.fromFirstOccurrenceOf ("-", false, false);
        return to.getLargeIntValue() - from.getLargeIntValue() + 1;
    }

    // Ties the fault to the request that starts exactly at this range's first byte, so a resumed
    // request further into the range does not match that start. The fault must hold an object, and
    // since a copied var shares its object, range_start is set on the caller's one too.
    void injectOnRange (size_t index, int count, juce::var fault)
    {
        fault.getDynamicObject()->setProperty ("range_start", plan[index].start);
        server.injectFault ("/files/", count, fault);
    }

    // The digest the download reports and the one computed from the file are checked apart: the
    // first could be right while ranges were written at the wrong offsets.
    void expectWholeFileVerified (const PartDownload& download)
    {
        EXPECT_EQ (download.outcome, Outcome::done());
        EXPECT_EQ (download.digest, sha256);
        EXPECT_EQ (part.getSize(), size);
        EXPECT_EQ (Sha256::ofFile (part), sha256) << "every byte at its place";
        EXPECT_FALSE (rangeNoteOf (part).exists()) << "a whole part needs no note";
    }

    DevApiServer server;
    InstallFolders folders = InstallFolders::underRoot (sandbox.root().getChildFile ("disk"));
    juce::File part;
    juce::String url, sha256;
    juce::int64 size = 0;
    std::vector<ByteSpan> plan;
};

// bytesHeldIn() adds up the note's counts when the note fits the part, and otherwise falls back to
// the size of the part, as if it had been written from the start without holes.
TEST_F (RangedDownloadTest, ARangeNoteCountsOnlyWhenItNamesNoByteThePartLacks)
{
    struct Case
    {
        const char* name;
        const char* note;
        juce::int64 partBytes;
        juce::int64 held; // -1: the note is not taken, the part counts as written in order
    };
    // Each line after the size reads start, end, bytes held. In the first case 100 + 10 + 20 + 0 =
    // 130 bytes are held, and the furthest of them ends at 200 + 20 = 220, just what the part has;
    // the range at 300 lies beyond it but claims nothing. In the second, 200 + 90 = 290 goes past
    // 220, so the whole note is dropped.
    const Case cases[] = {
        { "the last range holds nothing, past the file's end", "ranges 1\nsize 400\n0 100 100\n100 200 10\n200 300 20\n300 400 0\n", 220, 130 },
        { "a range names bytes the file lacks",                "ranges 1\nsize 400\n0 100 100\n100 200 10\n200 300 90\n300 400 0\n", 220, -1  },
        { "a gap between ranges",                              "ranges 1\nsize 400\n0 100 100\n150 400 10\n",                        220, -1  },
        { "a range holding more than it spans",                "ranges 1\nsize 400\n0 100 150\n100 400 0\n",                         220, -1  },
        { "not a note",                                        "0 400 400\n",                                                        220, -1  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The content is zeros, because only sizes matter here. Part and note are both written
        // anew for each case, so nothing carries over.
        ASSERT_TRUE (part.replaceWithData (juce::MemoryBlock ((size_t) c.partBytes, true).getData(), (size_t) c.partBytes));
        ASSERT_TRUE (rangeNoteOf (part).replaceWithText (c.note));
        EXPECT_EQ (bytesHeldIn (part), c.held >= 0 ? c.held : c.partBytes);
    }
}

// The first range goes out alone because its answer settles the rest: a partial answer lets the
// other ranges start, a whole file is taken as the download itself.
TEST_F (RangedDownloadTest, TheRangesComeAtOnceWhenTheServerAnswersThemElseOneAnswerBringsAll)
{
    struct Case
    {
        const char* name;
        bool serverIgnoresRanges;
    };
    const Case cases[] = {
        { "a server that answers ranges",                  false },
        { "a server that sends the whole file to a range", true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this the second case would find the finished file of the first one and have
        // nothing to fetch from zero.
        deletePart (part);

        if (c.serverIgnoresRanges)
            injectOnRange (0, 1, makeJsonObject ({
                                     { "ignore_range", true }
            }));

        expectWholeFileVerified (fetch());
        const auto ranges = takeRanges();

        if (c.serverIgnoresRanges)
        {
            EXPECT_EQ (ranges, juce::StringArray (rangeText (0, plan[0]))) << "the other ranges are never asked";
            continue;
        }

        // The count and the sorted comparison together show that each planned range was asked
        // exactly once, from its first byte.
        ASSERT_EQ (ranges.size(), (int) plan.size());
        EXPECT_EQ (ranges[0], rangeText (0, plan[0])) << "the first range is asked alone, first";
        EXPECT_EQ (sorted (ranges), sorted (planned (none())));
    }
}

// Two kinds of ending are covered. A cut or stalled range fails the download but keeps the part
// and its note, so the next fetch() continues; a range of the wrong length is refused and the same
// fetch() starts over with one plain request.
TEST_F (RangedDownloadTest, AFaultInTheSecondOrFourthRangeEndsTheWholeDownloadAsOne)
{
    static constexpr juce::int64 cutAfter = 1 << 20;

    struct Case
    {
        const char* name;
        size_t range;
        juce::var fault;
        bool cut; // else the range is refused and one plain request fetches it all from zero
        // -1 stands for half of the range, which is what a stall leaves; the value is read just
        // for the cases where cut is true.
        juce::int64 heldInFaultyRange;
    };
    const auto stall = [] { return makeJsonObject ({
                                { "stall_body_ms", 60000 }
 }); };
    const auto cut = [] { return makeJsonObject ({
                              { "cut_after", cutAfter }
 }); };
    const auto wrongLength = [] { return makeJsonObject ({
                                      { "wrong_length", true }
 }); };
    const Case cases[] = {
        { "second range cut",            1, cut(),         true,  cutAfter },
        { "fourth range cut",            3, cut(),         true,  cutAfter },
        { "second range stalled",        1, stall(),       true,  -1       },
        { "fourth range stalled",        3, stall(),       true,  -1       },
        { "second range one byte short", 1, wrongLength(), false, 0        },
        { "fourth range one byte short", 3, wrongLength(), false, 0        },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        deletePart (part);
        takeRanges();
        injectOnRange (c.range, 1, c.fault);

        const auto first = fetch();
        auto firstRanges = takeRanges();
        // The plain request has no Range header, so it is an empty string, and it can only come
        // last, after the refused range. It is taken off the list so that the checks below see
        // range requests alone.
        const bool plainAfter = ! c.cut && firstRanges.size() > 0 && firstRanges[firstRanges.size() - 1].isEmpty();

        if (plainAfter)
            firstRanges.remove (firstRanges.size() - 1);

        // The ranges the fault stopped may not have reached the server: none is asked twice.
        const auto all = planned (none());
        EXPECT_TRUE (firstRanges.contains (all[(int) c.range])) << firstRanges.joinIntoString (", ");
        EXPECT_EQ (firstRanges[0], all[0]) << "the first range first";

        // A subset check, not an equality: ranges may be missing, but one that was asked must be a
        // planned one, from its start, and just once.
        for (const auto& r : firstRanges)
            EXPECT_TRUE (all.contains (r) && std::count (firstRanges.begin(), firstRanges.end(), r) == 1) << r;

        if (! c.cut)
        {
            // Nothing of the refused answer stays: one plain request brings the whole file.
            expectWholeFileVerified (first);
            EXPECT_TRUE (plainAfter);
            continue;
        }

        EXPECT_TRUE (first.cut);
        EXPECT_EQ (first.outcome, Outcome::failed (juce::String::fromUTF8 ("Le téléchargement a échoué. Vérifie ta connexion et réessaie.")));
        ASSERT_TRUE (part.existsAsFile());
        ASSERT_TRUE (rangeNoteOf (part).existsAsFile()) << "the part says which bytes it holds";
        const auto held = bytesHeldIn (part);
        EXPECT_LT (held, size);

        // The next try continues every range where it stopped: nothing asked twice, nothing missed.
        const auto second = fetch();
        expectWholeFileVerified (second);
        EXPECT_TRUE (second.resumed);
        const auto secondRanges = takeRanges();
        juce::int64 asked = 0;

        for (const auto& r : secondRanges)
            asked += askedBytes (r);

        // Adding up the lengths asked shows that exactly the missing bytes were fetched. Together
        // with the digest check this rules out both a hole and an overlap between the two tries.
        EXPECT_EQ (asked, size - held);
        const auto faulty = plan[c.range];
        const auto heldThere = c.heldInFaultyRange >= 0 ? c.heldInFaultyRange : (faulty.end - faulty.start) / 2;
        // For a cut after 1 MiB the range must go on at its start + 1048576, for a stall at its
        // middle.
        EXPECT_TRUE (secondRanges.contains (rangeText (faulty.start + heldThere, faulty))) << secondRanges.joinIntoString (", ");
    }
}

// Both rounds cancel at the same point and differ only in keep: false removes the part and its
// note, true leaves them for the next fetch().
TEST_F (RangedDownloadTest, ACancelLeavesNoPartUnlessTheHubQuitsThenTheNextStartContinuesIt)
{
    const auto halves = sum (firstHalves());

    for (const bool hubQuits : { false, true })
    {
        SCOPED_TRACE (hubQuits ? "the hub quits" : "the user cancels");
        deletePart (part);
        server.control ("DELETE", "/dev/fault");
        // Each of the first ranges sends its first half, then nothing for a minute.
        server.injectFault ("/files/", rangedConnections, makeJsonObject ({
                                                              { "stall_body_ms", 60000 }
        }));

        std::atomic<bool> cancel { false }, keep { hubQuits };
        // The stalled answers stop at their halves, so done reaches this sum when the last of them
        // has landed. Cancelling then makes the bytes held predictable to the byte, which the
        // check on bytesHeldIn() relies on.
        const auto cancelled = fetch ([&] (juce::int64 done, juce::int64) {
            if (done >= halves)
                cancel = true;
        }, &cancel, &keep);
        // Drops the cancelled run's requests, so the last check of the round sees just those of
        // the resume.
        takeRanges();

        EXPECT_EQ (cancelled.outcome, Outcome::failed (juce::String::fromUTF8 ("Annulé.")));
        EXPECT_EQ (part.exists(), hubQuits);
        EXPECT_EQ (rangeNoteOf (part).exists(), hubQuits);

        if (! hubQuits)
            continue;

        EXPECT_EQ (bytesHeldIn (part), halves);
        expectWholeFileVerified (fetch());
        EXPECT_EQ (sorted (takeRanges()), sorted (planned (firstHalves())));
    }
}

#if ! JUCE_WINDOWS
// A child process downloads into the same folders and is killed once the halves have arrived.
// Nothing gets a chance to tidy up, so the note must already be on disk by then.
TEST_F (RangedDownloadTest, ARangedPartOfAKilledHubIsKeptAtStartAndContinuedRangeByRange)
{
    const auto halves = firstHalves();
    const auto total = sum (halves);

    server.injectFault ("/files/", rangedConnections, makeJsonObject ({
                                                          { "stall_body_ms", 60000 }
    }));

    // Killed a while after every range's first half landed, as a crash would, with no quit.
    const auto outcome = runInstallChild ({ "download", "root=" + sandbox.root().getChildFile ("disk").getFullPathName(),
                                            "url=" + url, "size=" + juce::String (size), "sha256=" + sha256,
                                            "id=ranged", "version=1.0", "entries=Apps/x>app",
                                            "kill_after=" + juce::String (total), "settle_ms=2500" });
    // Checks that the child died from the kill; had it ended by itself, the part would prove
    // nothing about a crash.
    ASSERT_EQ (outcome.signal, SIGKILL) << outcome.output;
    server.control ("DELETE", "/dev/fault");
    takeRanges();

    {
        // recover() stands for the next start of the hub. The scope ends this installer before the
        // download is resumed.
        Installer installer (folders);
        installer.recover();
    }

    ASSERT_TRUE (part.existsAsFile()) << "the start keeps a part of a week";
    ASSERT_TRUE (rangeNoteOf (part).existsAsFile()) << "and its note with it";
    EXPECT_EQ (bytesHeldIn (part), total);

    const auto resumed = fetch();
    expectWholeFileVerified (resumed);
    EXPECT_TRUE (resumed.resumed);
    EXPECT_EQ (sorted (takeRanges()), sorted (planned (halves))) << "each range continued where it stopped";
}
#endif

} // namespace pellory
