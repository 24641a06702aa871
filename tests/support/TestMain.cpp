#include "support/BuildPaths.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdio>
#include <cstdlib>

#if ! JUCE_WINDOWS
#include <dlfcn.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define PELLORY_PRINT_STACK() __sanitizer_print_stack_trace()
#else
#define PELLORY_PRINT_STACK()
#endif

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }

#if PELLORY_ASSERTION_HOOK
// A failed jassert fails the running test, whichever thread hit it; outside any test (a leak
// found as the program ends, say) it ends the program with a failure.
void failOnAssertion (const char* file, int line)
{
    std::fprintf (stderr, "JUCE assertion failed at %s:%d\n", file, line);
    PELLORY_PRINT_STACK();

    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        ADD_FAILURE_AT (file, line) << "JUCE assertion failed";
    else
        std::_Exit (1);
}
#endif
} // namespace

int main (int argc, char** argv)
{
#if ! JUCE_WINDOWS
    // Whatever a test does, the user's session bus (and so the user's keyring) is out of reach.
    const auto runtime = juce::File (PELLORY_TEST_SCRATCH).getChildFile ("no-session-bus");
    runtime.createDirectory();
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);

    // JUCE unloads libX11 as it shuts down; the locale converters Xlib keeps for its lifetime
    // would then look leaked to the leak check. Kept loaded, they stay Xlib's.
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE))
        ::dlclose (x11);
#endif

    // No application object: keeps Xlib's default error handler from ending the process.
    juce::JUCEApplicationBase::createInstance = &noApplication;

#if PELLORY_ASSERTION_HOOK
    pellory::setAssertionHandler (&failOnAssertion);
#endif

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
