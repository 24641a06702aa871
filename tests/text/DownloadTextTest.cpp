/*
 * Checks the lines of text shown for a running or interrupted download, the wording of sizes, and
 * the speed worked out from byte counts. Each test walks a table of literal inputs and expected
 * results, and a trace names the row that failed. The text tests switch language through JUCE's
 * process-wide current mappings, held by a scoped object that removes them at the end of its
 * scope. SpeedMeter is handed its times as arguments, so its test needs neither a clock nor any
 * waiting.
 */
#include "model/SpeedMeter.h"
#include "text/DownloadText.h"
#include "text/Language.h"
#include <gtest/gtest.h>
#include <vector>
#include "support/Utf8.h"

namespace pellory
{
namespace
{
/** A language's translations for one scope (column 0: French, the texts as written). */
struct ScopedLanguage
{
    // JUCE takes ownership of the mappings passed in, so nothing is deleted here. French installs
    // nothing: the French texts are the lookup keys, and without mappings a lookup gives back its
    // key. Column 0 does not clear what an earlier scope left, so it relies on that scope having
    // ended.
    explicit ScopedLanguage (int column)
    {
        if (column != 0)
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
    }

    // Leaves no mappings at all rather than those in force before, so two of these must not be
    // nested: the inner one would end the outer one's language too.
    ~ScopedLanguage() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// These numbers are both the columns given to buildTranslationText and the indices into the texts
// arrays below, so the two orders must stay the same.
constexpr int french = 0, english = 1, spanish = 2, german = 3;
} // namespace

TEST (DownloadText, TheLineInEveryLanguage)
{
    struct Case
    {
        const char* name;
        // In order: bytes received, whole size (0 when unknown), bytes per second (negative when
        // unknown) and seconds the download has run.
        DownloadFigures figures;
        const char* texts[4]; // French, English, Spanish, German
    };
    // Time left is the missing bytes over the speed, then rounded. First row: 392 MB at 45 MB/s is
    // 8.7 s, shown as 9 s. Third row: 1195.5 MB at 850 kB/s is 1406 s or 23.4 min, shown as 23
    // min. Fifth row: 4 GB at 200 kB/s is 20,000 s or 5.6 h, shown as 6 h. It is left out when the
    // size or speed is unknown, when the speed is 0 and when nothing is missing.
    const Case cases[] = {
        { "whole numbers, seconds left",          { 120'000'000, 512'000'000, 45e6, 5.0 },   { "120 Mo sur 512 Mo · 45 Mo/s · 9 s restantes", "120 MB of 512 MB · 45 MB/s · 9 s left", "120 MB de 512 MB · 45 MB/s · quedan 9 s", "120 MB von 512 MB · 45 MB/s · noch 9 s" }                 },
        { "time left hidden before 2 s",          { 120'000'000, 512'000'000, 45e6, 1.9 },   { "120 Mo sur 512 Mo · 45 Mo/s", "120 MB of 512 MB · 45 MB/s", "120 MB de 512 MB · 45 MB/s", "120 MB von 512 MB · 45 MB/s" }                                                                    },
        { "decimals, kilobytes, minutes",         { 4'500'000, 1'200'000'000, 850e3, 10.0 }, { "4,5 Mo sur 1,2 Go · 850 Ko/s · 23 min restantes", "4.5 MB of 1.2 GB · 850 kB/s · 23 min left", "4,5 MB de 1,2 GB · 850 kB/s · quedan 23 min", "4,5 MB von 1,2 GB · 850 kB/s · noch 23 min" } },
        { "one minute is singular",               { 30'000'000, 100'000'000, 1e6, 20.0 },    { "30 Mo sur 100 Mo · 1,0 Mo/s · 1 min restante", "30 MB of 100 MB · 1.0 MB/s · 1 min left", "30 MB de 100 MB · 1,0 MB/s · queda 1 min", "30 MB von 100 MB · 1,0 MB/s · noch 1 min" }           },
        { "nothing yet of 4 GB, hours",           { 0, 4'000'000'000, 200e3, 3.0 },          { "0 o sur 4,0 Go · 200 Ko/s · 6 h restantes", "0 B of 4.0 GB · 200 kB/s · 6 h left", "0 B de 4,0 GB · 200 kB/s · quedan 6 h", "0 B von 4,0 GB · 200 kB/s · noch 6 h" }                         },
        { "size unknown: no whole, no time left", { 120'000'000, 0, 45e6, 30.0 },            { "120 Mo · 45 Mo/s", "120 MB · 45 MB/s", "120 MB · 45 MB/s", "120 MB · 45 MB/s" }                                                                                                              },
        { "speed not known yet",                  { 1'000'000, 512'000'000, -1.0, 0.2 },     { "1,0 Mo sur 512 Mo", "1.0 MB of 512 MB", "1,0 MB de 512 MB", "1,0 MB von 512 MB" }                                                                                                            },
        { "stalled: no time left",                { 120'000'000, 512'000'000, 0.0, 30.0 },   { "120 Mo sur 512 Mo · 0 o/s", "120 MB of 512 MB · 0 B/s", "120 MB de 512 MB · 0 B/s", "120 MB von 512 MB · 0 B/s" }                                                                            },
        { "all there",                            { 512'000'000, 512'000'000, 45e6, 12.0 },  { "512 Mo sur 512 Mo · 45 Mo/s", "512 MB of 512 MB · 45 MB/s", "512 MB de 512 MB · 45 MB/s", "512 MB von 512 MB · 45 MB/s" }                                                                    },
    };

    for (const auto& c : cases)
        for (const int column : { french, english, spanish, german })
        {
            SCOPED_TRACE (juce::String (c.name) + ", column " + juce::String (column));
            // Rebuilt on each pass, so the mappings of one column are gone before the next is
            // installed.
            const ScopedLanguage language (column);
            EXPECT_EQ (downloadProgressText (c.figures), utf8 (c.texts[column]));
        }
}

TEST (DownloadText, TimeLeftIsRoundedUpToAReadableStep)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    // Seconds go up to the next whole one as far as 10, then to the next multiple of 5: 11 gives
    // 15, and 56 gives 60, written as 1 min. Minutes and hours go to the nearest instead: 89 s is
    // 1.48 min and shows 1, 91 s is 1.52 min and shows 2. Hours begin at 7200 s, so 7199 s still
    // reads 120 min.
    const Case cases[] = {
        { 0.3,     "1 s left"     },
        { 8.0,     "8 s left"     },
        { 9.2,     "10 s left"    },
        { 11.0,    "15 s left"    },
        { 56.0,    "1 min left"   },
        { 60.0,    "1 min left"   },
        { 89.0,    "1 min left"   },
        { 91.0,    "2 min left"   },
        { 3599.0,  "60 min left"  },
        { 7199.0,  "120 min left" },
        { 7200.0,  "2 h left"     },
        { 9000.0,  "3 h left"     },
        { 36000.0, "10 h left"    },
    };
    const ScopedLanguage language (english);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        // At 1 MB/s, the bytes still to come take exactly that long.
        const DownloadFigures figures { 0, (juce::int64) (c.seconds * 1e6), 1e6, 10.0 };
        // Keeps only what follows the last separator, since sizes and speed have their own tests.
        // The 10 s of running time in the figures lie past the first 2 s, in which no time left is
        // shown.
        EXPECT_EQ (downloadProgressText (figures).fromLastOccurrenceOf (" · ", false, false), c.text);
    }
}

TEST (DownloadText, SizesChooseTheirUnitByTheFigureShown)
{
    struct Case
    {
        juce::int64 bytes;
        const char* french;
        const char* english;
    };
    // The unit is chosen after rounding. 999,949 bytes are 999.949 kB, which would round to 1000,
    // so the next unit takes over with 1.0. Figures below 10 have one decimal, and 9.96 would
    // become 10.0, so it is written as 10. A negative count shows as 0, and TB is the largest
    // unit, so its figure may pass 1000.
    const Case cases[] = {
        { -5,                    "0 o",     "0 B"     },
        { 0,                     "0 o",     "0 B"     },
        { 999,                   "999 o",   "999 B"   },
        { 1000,                  "1,0 Ko",  "1.0 kB"  },
        { 999'949,               "1,0 Mo",  "1.0 MB"  }, // never "1000 Ko"
        { 9'960'000,             "10 Mo",   "10 MB"   }, // never "10,0 Mo"
        { 12'345'678,            "12 Mo",   "12 MB"   },
        { 999'600'000,           "1,0 Go",  "1.0 GB"  },
        { 4'294'967'296,         "4,3 Go",  "4.3 GB"  },
        { 2'000'000'000'000,     "2,0 To",  "2.0 TB"  },
        { 5'000'000'000'000'000, "5000 To", "5000 TB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        {
            const ScopedLanguage language (french);
            EXPECT_EQ (readableSize (c.bytes), utf8 (c.french));
        }
        const ScopedLanguage language (english);
        EXPECT_EQ (readableSize (c.bytes), c.english);
    }
}

TEST (DownloadText, AnInterruptedDownloadShowsItsShareWhenTheSizeIsKnown)
{
    struct Case
    {
        const char* name;
        KeptDownload kept;
        const char* texts[4];
    };
    // The share is cut down, not rounded, and held at 99: 999,999 of 1,000,000 is 99.9999 % and
    // shows 99, and so does twice the announced size. In the fourth row, 4e18 times 100 would
    // overflow a 64-bit integer, so a plain multiply before the division cannot give the 50
    // expected. A size of 0 means unknown and drops the percentage.
    const Case cases[] = {
        { "42 %",                        { 420, 1000 },                                            { "Téléchargement interrompu · 42 %", "Download interrupted · 42%", "Descarga interrumpida · 42 %", "Download unterbrochen · 42 %" } },
        { "a byte short is never 100 %", { 999'999, 1'000'000 },                                   { "Téléchargement interrompu · 99 %", "Download interrupted · 99%", "Descarga interrumpida · 99 %", "Download unterbrochen · 99 %" } },
        { "more than announced",         { 2000, 1000 },                                           { "Téléchargement interrompu · 99 %", "Download interrupted · 99%", "Descarga interrumpida · 99 %", "Download unterbrochen · 99 %" } },
        { "sizes past 2^53",             { 4'000'000'000'000'000'000, 8'000'000'000'000'000'000 }, { "Téléchargement interrompu · 50 %", "Download interrupted · 50%", "Descarga interrumpida · 50 %", "Download unterbrochen · 50 %" } },
        { "size unknown",                { 420, 0 },                                               { "Téléchargement interrompu", "Download interrupted", "Descarga interrumpida", "Download unterbrochen" }                            },
    };

    for (const auto& c : cases)
        for (const int column : { french, english, spanish, german })
        {
            SCOPED_TRACE (juce::String (c.name) + ", column " + juce::String (column));
            const ScopedLanguage language (column);
            EXPECT_EQ (interruptedDownloadText (c.kept), utf8 (c.texts[column]));
        }
}

TEST (SpeedMeter, CountsTheBytesOfTheLastThreeSecondsOnly)
{
    struct Reading
    {
        double seconds;
        juce::int64 bytes;
    };

    /** Readings every 0.1 s from `from` to `to` at a steady rate, starting at `start` bytes. */
    const auto steady = [] (double from, double to, double rate, juce::int64 start) {
        std::vector<Reading> r;

        // The small slack keeps the last reading: 3 * 0.1 comes out slightly above 0.3 in floating
        // point and would otherwise be left out.
        for (int i = 0; from + i * 0.1 <= to + 1e-9; ++i)
            r.push_back ({ from + i * 0.1, start + (juce::int64) (rate * i * 0.1) });

        return r;
    };
    const auto joined = [] (std::vector<Reading> a, const std::vector<Reading>& b) {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    struct Case
    {
        const char* name;
        std::vector<Reading> readings;
        double now;
        double expected; // bytes per second; below 0: unknown
    };
    // In the second row the slow part starts at 50.1 MB, just 0.1 s after the fast part ended at
    // 50 MB, so the window from 5 s to 8 s holds 3 MB. In the third the window from 3.5 s to 6.5 s
    // sees 1.5 MB arrive before the stall, which gives 0.5 MB/s. The continued part goes from 40
    // MB to 42 MB in 2 s: 1 MB/s, not 21.
    const Case cases[] = {
        { "steady 1 MB/s", steady (0, 10, 1e6, 0), 10.0, 1e6 },
        { "fast then slow: the last 3 s only", joined (steady (0, 5, 10e6, 0), steady (5.1, 8, 1e6, 50'100'000)), 8.0, 1e6 },
        { "a stall halfway through the window", steady (0, 5, 1e6, 0), 6.5, 0.5e6 },
        { "a stall longer than the window", steady (0, 5, 1e6, 0), 8.5, 0.0 },
        { "a continued part counts only what comes", steady (0, 2, 1e6, 40'000'000), 2.0, 1e6 },
        { "under half a second seen", steady (0, 0.3, 1e6, 0), 0.3, -1.0 },
        { "nothing seen", {}, 1.0, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpeedMeter meter;

        for (const auto& r : c.readings)
            meter.add (r.seconds, r.bytes);

        const auto speed = meter.bytesPerSecond (c.now);

        // Any negative speed counts as unknown. The tolerance is a fixed 20,000 bytes per second
        // rather than a share of the expected speed, so it also works where 0 is expected.
        if (c.expected < 0)
            EXPECT_LT (speed, 0.0);
        else
            EXPECT_NEAR (speed, c.expected, 0.02 * 1e6);
    }
}

} // namespace pellory
