#include "support/HubSettings.h"

namespace pellory
{
ControllerSettings sandboxSettings (const juce::File& root, Transport transport, const juce::String& baseUrl)
{
    ControllerSettings s;
    s.baseUrl = baseUrl;
    s.transport = transport ? std::move (transport) : [] (auto&, auto&, auto&, auto&) { return HttpResponse {}; };
    s.folders = InstallFolders::underRoot (root);
    s.hubFolder = root.getChildFile ("Hub");
    // A script answers the requests its test names: an install asks for no catalogue first.
    s.catalogueMaxAgeMs = -1;
    s.downloadRetryPauseScale = 0.01;
    return s;
}

ControllerSettings sandboxSettings (const juce::File& root, const DevApiServer& server)
{
    ControllerSettings s;
    s.baseUrl = server.baseUrl();
    s.folders = InstallFolders::underRoot (root);
    s.hubFolder = root.getChildFile ("Hub");
    // A download cut by a fault is tried again after 10, 40 and 150 ms, not seconds.
    s.downloadRetryPauseScale = 0.01;
    return s;
}

} // namespace pellory
