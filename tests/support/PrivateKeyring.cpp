#include "support/PrivateKeyring.h"

#if ! JUCE_WINDOWS

#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pellory
{
int spawnWithInput (const juce::StringArray& arguments, const juce::String& input, const juce::File& output)
{
    int inputPipe[2];

    if (::pipe2 (inputPipe, O_CLOEXEC) != 0)
        return 0;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], 0);
    const auto outputPath = output == juce::File() ? juce::String ("/dev/null") : output.getFullPathName();
    posix_spawn_file_actions_addopen (&actions, 1, outputPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    std::vector<std::string> strings;
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto failed = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (inputPipe[0]);

    if (! failed)
    {
        const auto text = input.toStdString();
        size_t written = 0;

        while (written < text.size())
        {
            const auto n = ::write (inputPipe[1], text.data() + written, text.size() - written);

            if (n <= 0)
                break;

            written += static_cast<size_t> (n);
        }
    }

    ::close (inputPipe[1]);
    return failed ? 0 : static_cast<int> (pid);
}

void endProcess (int processId)
{
    if (processId <= 0)
        return;

    ::kill (processId, SIGCONT);
    ::kill (processId, SIGTERM);

    if (pollUntil ([processId] { return ::waitpid (processId, nullptr, WNOHANG) == processId; }, 5000))
        return;

    ::kill (processId, SIGKILL);
    ::waitpid (processId, nullptr, 0);
}

namespace
{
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
    busProcess = spawnWithInput ({ "dbus-daemon", "--config-file=" + config.getFullPathName(), "--nofork",
                                   "--print-address=1" },
                                 {}, addressFile);

    if (busProcess > 0)
        pollUntil ([&] { return addressFile.loadFileAsString().containsChar ('\n'); }, 5000);

    address = addressFile.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();

    if (address.isEmpty())
        return;

    sandbox.setEnv ("DBUS_SESSION_BUS_ADDRESS", address);

    if (! startKeyringDaemon)
    {
        running = true;
        return;
    }

    keyringProcess = spawnWithInput ({ "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets" },
                                     password, folder.getChildFile ("keyring-daemon.log"));

    running = keyringProcess > 0 && pollUntil ([this] { return secretServiceOwned (address); }, 10000, 50);
}

PrivateKeyring::~PrivateKeyring()
{
    stop();
}

void PrivateKeyring::stop()
{
    endProcess (keyringProcess);
    endProcess (busProcess);
    keyringProcess = busProcess = 0;
    running = false;
    sandbox.setEnv ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
}

void PrivateKeyring::freeze (bool frozen)
{
    if (keyringProcess > 0)
        ::kill (keyringProcess, frozen ? SIGSTOP : SIGCONT);
}

juce::File PrivateKeyring::keyringFolder() const
{
    return sandbox.home().getChildFile (".local/share/keyrings");
}

} // namespace pellory

#endif
