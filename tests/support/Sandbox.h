#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <map>
#include <optional>

namespace pellory
{
/** A fresh home for one test: HOME, XDG_* and TMPDIR (on Windows also USERPROFILE, APPDATA,
    LOCALAPPDATA, TEMP and TMP) point into a new folder that is removed afterwards; "QVZ_LANG"
    and "QVZ_API" start unset. No credential store holds a session: on Linux there is no
    session bus (XDG_RUNTIME_DIR is an empty folder of the sandbox), on Windows the hub's
    credentials are deleted. Everything is restored on destruction. */
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();

    const juce::File& root() const noexcept { return rootFolder; }
    juce::File home() const { return rootFolder.getChildFile ("home"); }

    /** Sets (or, with nullopt, unsets) an environment variable until the sandbox ends. */
    void setEnv (const char* name, std::optional<juce::String> value);

    /** Deletes the hub's stored session from the credential store now in reach. */
    static void forgetStoredSession();

private:
    juce::File rootFolder;
    std::map<std::string, std::optional<std::string>> saved;

    JUCE_DECLARE_NON_COPYABLE (Sandbox)
};

/** Base fixture for tests that touch files or the environment. */
class SandboxTest : public ::testing::Test
{
protected:
    Sandbox sandbox;
};

} // namespace pellory
