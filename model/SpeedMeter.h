#pragma once

#include <juce_core/juce_core.h>
#include <deque>

namespace pellory
{
/** The speed of a download over its last few seconds, from the counts of bytes done it is fed.
    Not locked: one owner feeds and reads it. */
class SpeedMeter
{
public:
    explicit SpeedMeter (double windowSeconds = 3.0) : window (windowSeconds) {}

    /** The bytes done so far at a time in seconds (any clock that never goes back). */
    void add (double seconds, juce::int64 bytesDone);

    /** Bytes per second over the window that ends at `now`: what arrived in it, over its length
        (a stall brings it down to 0). Below 0 while less than half a second has been seen. */
    double bytesPerSecond (double now) const;

private:
    struct Reading
    {
        double seconds;
        juce::int64 bytes;
    };

    /** The count of bytes at a time, along the straight line between the readings around it. */
    double bytesAt (double seconds) const;

    const double window;
    std::deque<Reading> readings;
};

} // namespace pellory
