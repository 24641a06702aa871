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
    return s;
}

ControllerSettings sandboxSettings (const juce::File& root, const DevApiServer& server)
{
    ControllerSettings s;
    s.baseUrl = server.baseUrl();
    s.folders = InstallFolders::underRoot (root);
    s.hubFolder = root.getChildFile ("Hub");
    return s;
}

} // namespace pellory
