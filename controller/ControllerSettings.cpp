/*
 * Gathers the settings the application runs with: the server address, the install folders and the
 * hub's own folder with its log. Fields not set here, such as transport and revealFile, keep their
 * defaults from the struct.
 */
#include "controller/ControllerSettings.h"
#include "model/OutsideText.h"

namespace pellory
{
ControllerSettings ControllerSettings::fromEnvironment()
{
    ControllerSettings s;

    // Used as given: a trailing "/" is the user's to avoid.
    s.baseUrl = environmentText ("QVZ_API").value_or (juce::String());

    // A variable that is unset and one that is set but empty both end up here.
    if (s.baseUrl.isEmpty())
        s.baseUrl = PELLORY_DEFAULT_API_URL;

    s.folders = InstallFolders::forThisPlatform();
    s.hubFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Quorvane/Hub");
    s.logFile = s.hubFolder.getChildFile ("pellory.log");
    return s;
}

} // namespace pellory
