#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>

namespace pellory
{
/** The end of a download into a ".part" file. */
struct PartDownload
{
    juce::String failure; // the user text; empty when the whole file arrived
    juce::String digest; // its SHA-256, computed from the bytes as they were written
    bool resumed = false; // continued a part left from before
    bool cut = false; // the connection failed or broke: worth another try, which continues the part
};

/** Bytes on disk so far, and the whole file's size (the announced one, else the answer's
    length; 0 when neither is known). */
using PartProgress = std::function<void (juce::int64 done, juce::int64 total)>;

/** Downloads the address into the ".part" file: every write checked, no byte beyond the
    expected size (0: none known; then none once the volume's free space would fall below 1 GiB
    or a tenth of the volume, the smaller), SHA-256 computed on the way, progress
    about every 100 ms. A link in the part's place is removed, never followed. A part shorter than the expected size is continued with a Range request; a server
    that does not answer with the matching range gets a fresh download. What a broken
    connection leaves stays for the next try; any other failure removes the part. A cancel
    removes it too, unless keepOnCancel is raised (the hub quits) and what is there was written
    whole. */
PartDownload downloadPart (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                           const PartProgress& report, const std::atomic<bool>* cancelFlag,
                           const std::atomic<bool>* keepOnCancel = nullptr);

} // namespace pellory
