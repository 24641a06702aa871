#include "support/Sandbox.h"
#include "support/BuildPaths.h"
#include "server/SessionStore.h"
#include <cstdlib>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace pellory
{
namespace
{
// Windows keeps empty variables apart from missing ones, as JUCE reads them.
std::optional<std::string> readEnvironment (const char* name)
{
#if JUCE_WINDOWS
    const juce::String variable (name);
    const auto size = ::GetEnvironmentVariableW (variable.toWideCharPointer(), nullptr, 0);

    if (size == 0)
        return std::nullopt;

    juce::HeapBlock<wchar_t> buffer (size + 1, true);
    ::GetEnvironmentVariableW (variable.toWideCharPointer(), buffer.get(), size);
    return juce::String (buffer.get()).toStdString();
#else
    const char* value = std::getenv (name);
    return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
#endif
}

void writeEnvironment (const char* name, const std::optional<std::string>& value)
{
#if JUCE_WINDOWS
    ::SetEnvironmentVariableW (juce::String (name).toWideCharPointer(),
                               value ? juce::String::fromUTF8 (value->c_str()).toWideCharPointer() : nullptr);
#else
    if (value)
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
#endif
}
} // namespace

Sandbox::Sandbox()
{
    const juce::File scratch (PELLORY_TEST_SCRATCH);
    rootFolder = scratch.getChildFile ("sandbox-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    rootFolder.createDirectory();

    for (auto sub : { "home", "home/.config", "home/.cache", "home/.local/share", "tmp" })
        rootFolder.getChildFile (sub).createDirectory();

    setEnv ("HOME", home().getFullPathName());
    setEnv ("XDG_CONFIG_HOME", home().getChildFile (".config").getFullPathName());
    setEnv ("XDG_CACHE_HOME", home().getChildFile (".cache").getFullPathName());
    setEnv ("XDG_DATA_HOME", home().getChildFile (".local/share").getFullPathName());
    setEnv ("TMPDIR", rootFolder.getChildFile ("tmp").getFullPathName());

#if JUCE_WINDOWS
    // The temporary folder follows TEMP and TMP. The known folders (application data, documents,
    // Program Files) come from the system's settings and stay where they are: tests that need
    // them elsewhere pass their folders in.
    for (auto sub : { "home/AppData/Roaming", "home/AppData/Local" })
        rootFolder.getChildFile (sub).createDirectory();

    setEnv ("USERPROFILE", home().getFullPathName());
    setEnv ("APPDATA", home().getChildFile ("AppData/Roaming").getFullPathName());
    setEnv ("LOCALAPPDATA", home().getChildFile ("AppData/Local").getFullPathName());
    setEnv ("TEMP", rootFolder.getChildFile ("tmp").getFullPathName());
    setEnv ("TMP", rootFolder.getChildFile ("tmp").getFullPathName());
#endif

    setEnv ("QVZ_LANG", std::nullopt);
    setEnv ("QVZ_API", std::nullopt);

#if JUCE_WINDOWS
    // The Credential Manager cannot be pointed elsewhere (under Wine it lives in the test
    // prefix): every sandbox starts and ends without a stored session.
    forgetStoredSession();
#else
    // No session bus, so no Secret Service: the user's keyring is out of reach. Tests that
    // want a keyring start their own (PrivateKeyring).
    const auto runtime = rootFolder.getChildFile ("run");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    setEnv ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    setEnv ("XDG_RUNTIME_DIR", runtime.getFullPathName());
#endif
}

void Sandbox::forgetStoredSession()
{
    deleteSecret ("refresh");
    deleteSecret ("email");
}

Sandbox::~Sandbox()
{
#if JUCE_WINDOWS
    forgetStoredSession();
#endif

    for (auto& [name, value] : saved)
        writeEnvironment (name.c_str(), value);

    rootFolder.deleteRecursively (false);
}

void Sandbox::setEnv (const char* name, std::optional<juce::String> value)
{
    if (saved.find (name) == saved.end())
        saved[name] = readEnvironment (name);

    writeEnvironment (name, value ? std::optional<std::string> (value->toStdString()) : std::nullopt);
}

} // namespace pellory
