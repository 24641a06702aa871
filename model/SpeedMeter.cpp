#include "model/SpeedMeter.h"

namespace pellory
{
void SpeedMeter::add (double seconds, juce::int64 bytesDone)
{
    if (! readings.empty() && seconds < readings.back().seconds)
        return;

    readings.push_back ({ seconds, bytesDone });

    // What lies wholly before the window goes; the last reading before it stays, to
    // place the window's start between it and the next one.
    while (readings.size() > 2 && readings[1].seconds <= seconds - window)
        readings.pop_front();
}

double SpeedMeter::bytesAt (double seconds) const
{
    if (seconds <= readings.front().seconds)
        return (double) readings.front().bytes;

    for (size_t i = 1; i < readings.size(); ++i)
    {
        const auto& a = readings[i - 1];
        const auto& b = readings[i];

        if (seconds <= b.seconds)
        {
            const auto span = b.seconds - a.seconds;
            return span <= 0 ? (double) b.bytes
                             : (double) a.bytes + (double) (b.bytes - a.bytes) * (seconds - a.seconds) / span;
        }
    }

    return (double) readings.back().bytes;
}

double SpeedMeter::bytesPerSecond (double now) const
{
    if (readings.empty())
        return -1.0;

    // A download younger than the window is measured over what there is of it.
    const auto start = juce::jmax (now - window, readings.front().seconds);
    const auto span = now - start;

    if (span < 0.5)
        return -1.0;

    return juce::jmax (0.0, (bytesAt (now) - bytesAt (start)) / span);
}

} // namespace pellory
