#pragma once

#include "controller/Controller.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include <memory>

namespace pellory
{
/** A Controller signed in to the local API server as the demo user, with its install folders
    and hub folder on a sandboxed disk and the catalogue loaded. */
class SignedInServerTest : public SandboxTest
{
protected:
    DevApiServer server;
    juce::File disk = sandbox.root().getChildFile ("disk");
    InstallFolders folders = InstallFolders::underRoot (disk);
    std::unique_ptr<Controller> controller;

    void SetUp() override;

    /** Changes the Controller's settings before it is built (its schedule, for instance). */
    virtual void adjustSettings (ControllerSettings&) {}

    /** Runs the message loop until no job or request is left, at most timeoutMs. */
    bool waitUntilIdle (int timeoutMs = 20000);

    /** The catalogue's product with this id (a failure if there is none). */
    Product product (const juce::String& id) const;

    /** What the download folder holds, as relative paths with the files' sizes (empty: nothing). */
    juce::StringArray downloadLeftovers() const;

    /** The Range header of every archive request the server saw, in order (empty: none). */
    juce::StringArray archiveRanges();
};

} // namespace pellory
