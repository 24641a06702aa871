#include "Controller.h"

void Controller::install (const Product&) {}
void Controller::uninstall (const Product&) {}
void Controller::cancelJob (const juce::String&) {}
void Controller::showInFolder (const juce::String&) {}

Job Controller::getJob (const juce::String& productId) const
{
    const juce::ScopedLock sl (stateLock);
    auto it = jobs.find (productId);
    return it != jobs.end() ? it->second : Job {};
}

int Controller::getInstallState (const Product& product) const
{
    return product.availableHere ? notInstalled : unavailable;
}

juce::String Controller::getInstalledVersion (const juce::String& productId) const
{
    return installer.getInstalledVersion (productId);
}

void Controller::runInstallJob (const Product&) {}
void Controller::runUninstallJob (const Product&) {}
void Controller::setJobProgress (const juce::String&, double, const juce::String&) {}
void Controller::finishJob (const juce::String&, const juce::String&) {}

bool isNewerVersion (const juce::String&, const juce::String&) { return false; }
