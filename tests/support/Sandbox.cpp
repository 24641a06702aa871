#include "Sandbox.h"
#include <cstdlib>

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
    setEnv ("QVZ_LANG", std::nullopt);
    setEnv ("QVZ_API", std::nullopt);
}

Sandbox::~Sandbox()
{
    for (auto& [name, value] : saved)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    rootFolder.deleteRecursively (false);
}

void Sandbox::setEnv (const char* name, std::optional<juce::String> value)
{
    if (saved.find (name) == saved.end())
    {
        const char* old = std::getenv (name);
        saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
    }

    if (value)
        ::setenv (name, value->toRawUTF8(), 1);
    else
        ::unsetenv (name);
}
