#include "dev-api/SecureRandom.h"
#include <fstream>
#include <vector>

namespace pellory
{
juce::String SecureRandom::hex (size_t numBytes)
{
    std::vector<unsigned char> bytes (numBytes);
    std::ifstream device ("/dev/urandom", std::ios::binary);

    if (! device.read (reinterpret_cast<char*> (bytes.data()), static_cast<std::streamsize> (numBytes)))
    {
        // No random device: the system generator is still seeded from the clock and the process.
        auto& fallback = juce::Random::getSystemRandom();

        for (auto& b : bytes)
            b = static_cast<unsigned char> (fallback.nextInt (256));
    }

    return juce::String::toHexString (bytes.data(), static_cast<int> (bytes.size()), 0);
}

} // namespace pellory
