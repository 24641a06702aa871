#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <thread>

#if PELLORY_ASSERTION_HOOK
namespace pellory
{
// In a Debug build JUCE's assertions are checks: one that fails, on any thread, fails the test.
TEST (AssertionHookTest, AFailedAssertionFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE assertion failed");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassert (1 + 1 == 3); }).join(),
                                            "JUCE assertion failed");
}
} // namespace pellory
#endif
