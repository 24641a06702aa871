#pragma once

// Included before everything in a Debug build: a failed jassert calls the hook below, which the
// test programs set so that the failure fails the test instead of only being logged.
#ifdef __cplusplus
namespace pellory
{
using AssertionHandler = void (*) (const char* file, int line);

/** Reports a failed assertion to the handler, or logs it as JUCE does when none is set. */
void assertionFailed (const char* file, int line) noexcept;

/** Sets the handler for every thread (nullptr: JUCE's logging). */
void setAssertionHandler (AssertionHandler handler) noexcept;
} // namespace pellory

#define JUCE_LOG_CURRENT_ASSERTION ::pellory::assertionFailed (__FILE__, __LINE__);
#endif
