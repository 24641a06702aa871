#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace pellory
{
/** Which bytes of a file being downloaded are on disk, for a reader that follows the download
    (the unpacking of an archive as it arrives). Written by the download's threads, read by the
    follower's; every wait ends when the bytes arrive, the download ends or a cancel rises. */
class ArrivingBytes
{
public:
    explicit ArrivingBytes (juce::int64 fileSize) : size (fileSize) {}

    juce::int64 getSize() const noexcept { return size; }

    /** Bytes written now, every one checked. Bytes written a second time (a part begun again)
        make whatever a follower read before unreliable: see wasRewritten(). */
    void written (juce::int64 start, juce::int64 end);

    /** Bytes a part kept from before holds already: not a second write. */
    void held (juce::int64 start, juce::int64 end);

    /** The download ended: waits for bytes that are not there give up. */
    void end();

    bool wasRewritten() const noexcept { return rewritten.load(); }

    /** Waits until [start, end) is on disk; false when the download ended without those bytes,
        bytes were written twice, or `cancel` rose. */
    bool waitFor (juce::int64 start, juce::int64 end, const std::atomic<bool>* cancel) const;

private:
    /** Adds [start, end) to what is there; true when any of it was there already. */
    bool add (juce::int64 start, juce::int64 end);
    bool holds (juce::int64 start, juce::int64 end) const;

    const juce::int64 size;
    mutable std::mutex lock;
    mutable std::condition_variable wake;
    std::map<juce::int64, juce::int64> spans; // start -> end, apart and not touching
    mutable std::vector<std::pair<juce::int64, juce::int64>> awaited; // what each waiting follower waits for
    bool ended = false;
    std::atomic<bool> rewritten { false };
};

} // namespace pellory
