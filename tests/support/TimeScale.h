#pragma once

// Wall-clock bounds in tests are limits for a fault, never goals: sanitizers and unoptimised
// builds slow every call several times over, so each bound stretches by the build's factor.
// A fixed wait for something that must NOT happen needs no stretching.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLORY_TESTS_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define PELLORY_TESTS_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && ! defined(PELLORY_TESTS_UNDER_ASAN)
#define PELLORY_TESTS_UNDER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && ! defined(PELLORY_TESTS_UNDER_TSAN)
#define PELLORY_TESTS_UNDER_TSAN 1
#endif

#include <chrono>
#include <cstdlib>
#include <thread>

namespace pellory
{
/** How many times longer than in an optimised build a wall-clock bound allows: the build's own
    factor, times PELLORY_TEST_TIME_SCALE (a positive number) where it is set, for a machine busy
    with other work (CI runs the Wine tests beside a build). */
inline double testTimeScale()
{
    static const double scale = [] {
        double s = 1.0;
#if defined(PELLORY_TESTS_UNDER_TSAN)
        s *= 6.0;
#elif defined(PELLORY_TESTS_UNDER_ASAN)
        s *= 4.0;
#endif
#if ! defined(NDEBUG)
        s *= 2.0; // assertions, leak detectors, little or no inlining
#endif
        if (const char* extra = std::getenv ("PELLORY_TEST_TIME_SCALE"))
            if (const double e = std::strtod (extra, nullptr); e > 0.0)
                s *= e;

        return s;
    }();

    return scale;
}

/** A bound in milliseconds, stretched for this build. */
inline int stretched (int milliseconds)
{
    return static_cast<int> (milliseconds * testTimeScale());
}

/** Looks at the condition every few milliseconds until it holds or the stretched time-out
    passes; returns its last value. Not for the message thread, which this blocks. */
template <typename Condition>
bool pollUntil (Condition&& condition, int timeoutMs, int pollMs = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (stretched (timeoutMs));

    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    return true;
}
} // namespace pellory
