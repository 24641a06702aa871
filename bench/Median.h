#pragma once

#include <algorithm>
#include <vector>

namespace pellory::bench
{
/** The middle value; for an even count, the mean of the two middle ones. */
inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

} // namespace pellory::bench
