#pragma once

#include "controller/ControllerSettings.h"
#include "support/DevApiServer.h"

namespace pellory
{
/** Settings for a Controller whose files all live under root: the install folders of
    InstallFolders::underRoot and the hub folder root/Hub. Without a transport it answers
    nothing (status 0), so no test reaches a network by accident. An install does not fetch
    the catalogue first. A cut download is tried again after pauses a hundred times shorter. */
ControllerSettings sandboxSettings (const juce::File& root, Transport transport = {},
                                    const juce::String& baseUrl = "http://127.0.0.1:9");

/** The same against the local API server, over the real transport. */
ControllerSettings sandboxSettings (const juce::File& root, const DevApiServer& server);

} // namespace pellory
