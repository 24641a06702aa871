#pragma once

#include "support/SpawnedProgram.h"
#include <juce_core/juce_core.h>

namespace pellory
{
class Sandbox;

/** A real Secret Service of the test's own: a private session bus (dbus-daemon, listening
    inside the sandbox) and gnome-keyring-daemon, whose login keyring is created in the
    sandbox's XDG_DATA_HOME and unlocked with a test password given on its standard input.
    While the object lives, DBUS_SESSION_BUS_ADDRESS points at that bus; both processes end
    with the object. Linux only. */
class PrivateKeyring
{
public:
    /** Without the keyring daemon: a bus on which nobody offers the Secret Service. */
    PrivateKeyring (Sandbox& sandbox, bool startKeyringDaemon = true);
    ~PrivateKeyring();

    /** True once the bus runs and (when started) the service answers on it. */
    bool isRunning() const noexcept { return running; }

    juce::String busAddress() const { return address; }

    /** Stops (SIGSTOP) or resumes (SIGCONT) the keyring daemon: a service that does not answer. */
    void freeze (bool frozen);

    /** The keyring's files, to show that they hold nothing in clear. */
    juce::File keyringFolder() const;

    static constexpr const char* password = "pellory-test-keyring";

private:
    void stop();

    Sandbox& sandbox;
    juce::File folder;
    juce::String address;
    SpawnedProgram busProcess, keyringProcess;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (PrivateKeyring)
};

} // namespace pellory
