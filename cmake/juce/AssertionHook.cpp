/*
 * Routes failed assertions to a replaceable handler, or to JUCE's log.
 */
#include <juce_core/juce_core.h>
#include <atomic>

namespace pellory
{
namespace
{
std::atomic<AssertionHandler> handler { nullptr };
} // namespace

void assertionFailed (const char* file, int line) noexcept
{
    // Loaded once, so a handler cleared meanwhile can't be called as null.
    if (auto h = handler.load())
        h (file, line);
    else
        juce::logAssertion (file, line);
}

void setAssertionHandler (AssertionHandler h) noexcept { handler.store (h); }
} // namespace pellory
