#pragma once

#include "dev-api/Fault.h"
#include <mutex>
#include <vector>

namespace pellory
{
/** The faults waiting to happen. Each request takes the oldest fault that matches it (its
    path prefix, and its range start when the fault names one), and uses up one of its count. */
class FaultInjector
{
public:
    void add (const Fault& fault);
    std::optional<Fault> take (const juce::String& path, juce::int64 rangeStart = -1);
    void clear();

private:
    std::mutex lock;
    std::vector<Fault> pending;
};

} // namespace pellory
