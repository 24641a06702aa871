/*
 * Checks when a reader that follows a download may have its bytes. The first test records spans in
 * a listed order, closes the download and then asks for one read, so gaps, joins and overlaps
 * alone decide the answer. The second asks before anything has landed and lets another thread
 * settle the question in one of three ways, of which one makes the read succeed.
 */
#include "installer/ArrivingBytes.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace pellory
{
// What a follower of a download may read: only bytes on disk, and nothing once any byte was
// written twice (a part begun again may hold other bytes than the ones it read).
TEST (ArrivingBytesTest, AReadWaitsForItsBytesAndFailsOnceAnyIsWrittenTwice)
{
    struct Write
    {
        // Half open: { 0, 89 } holds bytes 0 to 88, so a read of 10 to 90 still lacks byte 89, and
        // { 0, 60 } and { 59, 100 } share byte 59.
        juce::int64 start, end;
        bool kept = false; // held by a part from before, not written now
    };

    struct Case
    {
        const char* name;
        std::vector<Write> writes;
        juce::int64 readStart, readEnd;
        bool readable;
        bool rewritten;
    };
    const Case cases[] = {
        { "one write covers the read",      { { 0, 100 } },                         10, 90,  true,  false },
        { "writes that touch join",         { { 0, 50 }, { 50, 100 } },             10, 90,  true,  false },
        { "written out of order",           { { 50, 100 }, { 0, 50 } },             0,  100, true,  false },
        { "a gap in the middle",            { { 0, 40 }, { 60, 100 } },             10, 90,  false, false },
        { "the read's last byte missing",   { { 0, 89 } },                          10, 90,  false, false },
        { "kept bytes, then the rest",      { { 0, 60, true }, { 60, 100 } },       0,  100, true,  false },
        { "kept bytes declared again",      { { 0, 60, true }, { 0, 60, true } },   0,  60,  true,  false },
        { "a byte written twice",           { { 0, 60 }, { 59, 100 } },             0,  100, false, true  },
        { "a part begun again from zero",   { { 0, 60 }, { 60, 100 }, { 0, 10 } },  0,  100, false, true  },
        { "written over a span further on", { { 50, 100 }, { 0, 40 }, { 30, 70 } }, 0,  100, false, true  },
        { "an empty read",                  {},                                     5,  5,   true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArrivingBytes arriving (100);

        for (const auto& w : c.writes)
            w.kept ? arriving.held (w.start, w.end) : arriving.written (w.start, w.end);

        // Ended before the read is asked for: with a gap left, no thread to fill it and no cancel
        // flag, the wait would have nothing to end it.
        arriving.end();
        EXPECT_EQ (arriving.wasRewritten(), c.rewritten);
        EXPECT_EQ (arriving.waitFor (c.readStart, c.readEnd, nullptr), c.readable);
    }
}

TEST (ArrivingBytesTest, AWaitEndsWhenTheBytesLandTheDownloadEndsOrACancelRises)
{
    for (const auto* how : { "bytes land", "download ends", "cancel" })
    {
        SCOPED_TRACE (how);
        ArrivingBytes arriving (100);
        std::atomic<bool> cancel { false };
        std::thread download ([&] {
            // The pause lets the wait begin first, so that the change normally arrives while the
            // reader is already waiting.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));

            if (juce::String (how) == "bytes land")
                arriving.written (0, 100);
            else if (juce::String (how) == "download ends")
                arriving.end();
            else
                cancel = true;
        });

        EXPECT_EQ (arriving.waitFor (0, 100, &cancel), juce::String (how) == "bytes land");
        // The thread uses this round's locals by reference, so it has to finish before they go out
        // of scope.
        download.join();
    }
}

} // namespace pellory
