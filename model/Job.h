#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace pellory
{
/** Install work on one product, as the interface polls it. */
struct Job
{
    juce::String status; // translated step text; empty when nothing runs
    double progress = 0.0; // 0.0 to 1.0
    bool running = false;
    juce::String message; // outcome of the last operation: empty for success
    bool removing = false; // the running job is an uninstall, which cannot be cancelled

    // The download under way, as Controller::getJob reads it
    juce::int64 bytesDone = 0; // on disk, a continued part's included
    juce::int64 bytesTotal = 0; // the whole file's; 0 when unknown
    double bytesPerSecond = -1.0; // over the last 3 s; below 0 while unknown
    double downloadSeconds = 0.0; // since this download started
};

/** Values returned by Controller::getInstallState. */
enum class InstallState
{
    unavailable,
    notInstalled,
    installed,
    updateAvailable
};

/** A download cut before its end whose part is kept for the next install to continue. */
struct KeptDownload
{
    juce::int64 bytes = 0; // on disk
    juce::int64 size = 0; // the whole file's, as announced; 0 when unknown

    /** The share on disk in whole percent (never 100 before the end), -1 when the size is unknown. */
    int percent() const noexcept
    {
        if (size <= 0)
            return -1;

        return juce::jlimit (0, 99, (int) std::floor (100.0 * (double) bytes / (double) size));
    }

    bool operator== (const KeptDownload& other) const noexcept { return bytes == other.bytes && size == other.size; }
    bool operator!= (const KeptDownload& other) const noexcept { return ! operator== (other); }
};

using ProgressCallback = std::function<void (double fraction, const juce::String& stepText)>;

} // namespace pellory
