/*
 * Decides which install state a product is shown in.
 */
#include "controller/HubState.h"
#include "model/Version.h"

namespace pellory
{
InstallState HubState::installStateFor (const Product& product, const juce::String& installedVersion)
{
    // availableHere counts only while nothing is installed: an installed product without a build
    // for this platform still shows as installed or updateAvailable.
    if (installedVersion.isEmpty())
        return product.availableHere ? InstallState::notInstalled : InstallState::unavailable;

    return isNewerVersion (product.version, installedVersion) ? InstallState::updateAvailable : InstallState::installed;
}

} // namespace pellory
