#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
   #if ! JUCE_WINDOWS
    // Whatever a test does, the user's session bus (and so the user's keyring) is out of reach.
    const auto runtime = juce::File (PELLORY_TEST_SCRATCH).getChildFile ("no-session-bus");
    runtime.createDirectory();
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
   #endif

    // No application object: keeps Xlib's default error handler from ending the process.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
