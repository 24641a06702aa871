#pragma once

#include "model/Job.h"
#include <juce_core/juce_core.h>

namespace pellory
{
/** What is known of a download under way. */
struct DownloadFigures
{
    juce::int64 done = 0; // bytes on disk
    juce::int64 total = 0; // the whole file's; 0 when unknown
    double bytesPerSecond = -1.0; // over the last seconds (SpeedMeter); below 0 while unknown
    double elapsedSeconds = 0.0; // since this download started
};

/** The figures of a job's download, as Controller::getJob gives them. */
inline DownloadFigures downloadFiguresOf (const Job& job)
{
    return { job.bytesDone, job.bytesTotal, job.bytesPerSecond, job.downloadSeconds };
}

/** The download line in the interface language: "120 Mo sur 512 Mo · 45 Mo/s · 9 s restantes".
    Without a total, the size done alone; without a speed, no speed; the time left only after
    2 s of download, rounded up to a readable step: seconds under 10 s, then 5 s steps, minutes
    from a minute, whole hours from two hours. Without `withSpeed`, the same less the speed
    (for a narrow place: the time left says more). */
juce::String downloadProgressText (const DownloadFigures& figures, bool withSpeed = true);

/** A size in the language's units and number format, decimal multiples: "850 Ko", "4,5 Mo",
    "120 Mo", "1,2 Go" (one decimal under 10 of a unit). */
juce::String readableSize (juce::int64 bytes);

/** The card's line for a download kept for later: "Téléchargement interrompu · 42 %", or
    without the share when the size is unknown. */
juce::String interruptedDownloadText (const KeptDownload& kept);

} // namespace pellory
