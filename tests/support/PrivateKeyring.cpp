/*
 * Brings up a D-Bus session bus of its own and, on request, a keyring daemon on it, then points
 * the environment at that bus. The order matters: the bus must have printed its address before the
 * variable can be set, and the variable must be set before the daemon starts. Any step that fails
 * leaves `running` false. The Sandbox is held by reference and used in stop(), so it must outlive
 * this object.
 */
#include "support/PrivateKeyring.h"

#if ! JUCE_WINDOWS

#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include <sys/stat.h>

namespace pellory
{
namespace
{
// Asks the bus itself whether the name has an owner, so the secret service need not answer. False
// also when dbus-send cannot be started.
bool secretServiceOwned (const juce::String& address)
{
    juce::ChildProcess probe;
    const juce::StringArray command { "dbus-send", "--bus=" + address, "--print-reply", "--reply-timeout=2000", "--dest=org.freedesktop.DBus",
                                      "/", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets" };
    return probe.start (command, juce::ChildProcess::wantStdOut)
           && probe.readAllProcessOutput().contains ("boolean true");
}
} // namespace

PrivateKeyring::PrivateKeyring (Sandbox& s, bool startKeyringDaemon) : sandbox (s)
{
    folder = sandbox.root().getChildFile ("keyring-bus");
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

    // Only what the test starts itself: no activation of the machine's session services.
    const auto config = folder.getChildFile ("bus.conf");
    // An abstract socket: a path under a deep checkout passes the 108 bytes a socket name may have.
    const auto socketName = "pellory-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    config.replaceWithText ("<busconfig><type>session</type><listen>unix:abstract=" + socketName
                            + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy></busconfig>\n");

    const auto addressFile = folder.getChildFile ("address");
    // The daemon prints its address to descriptor 1, which is captured in this file. Waiting for
    // the line break avoids reading a half-written address.
    if (busProcess.start ({ "dbus-daemon", "--config-file=" + config.getFullPathName(), "--nofork", "--print-address=1" }, {},
                          addressFile))
        pollUntil ([&] { return addressFile.loadFileAsString().containsChar ('\n'); }, 5000);

    address = addressFile.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();

    if (address.isEmpty())
        return;

    // The keyring daemon finds its bus through this variable.
    sandbox.setEnv ("DBUS_SESSION_BUS_ADDRESS", address);

    if (! startKeyringDaemon)
    {
        running = true;
        return;
    }

    // A started daemon may not have claimed its name yet, so the bus is polled until it has.
    running = keyringProcess.start ({ "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets" }, password,
                                    folder.getChildFile ("keyring-daemon.log"))
              && pollUntil ([this] { return secretServiceOwned (address); }, 10000, 50);
}

PrivateKeyring::~PrivateKeyring()
{
    stop();
}

void PrivateKeyring::stop()
{
    // The keyring daemon is stopped while its bus still runs.
    keyringProcess.stop();
    busProcess.stop();
    running = false;
    // Unset here, not restored: the Sandbox puts back the value from before the test when it is
    // destroyed.
    sandbox.setEnv ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
}

void PrivateKeyring::freeze (bool frozen)
{
    keyringProcess.freeze (frozen);
}

juce::File PrivateKeyring::keyringFolder() const
{
    return sandbox.home().getChildFile (".local/share/keyrings");
}

} // namespace pellory

#endif
