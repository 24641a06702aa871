#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Install work on one product, as the interface polls it. */
struct Job
{
    juce::String status;   // translated step text; empty when nothing runs
    double progress = 0.0; // 0.0 to 1.0
    bool running = false;
    juce::String message;  // outcome of the last operation: empty for success
};

/** Values returned by Controller::getInstallState. */
enum InstallState
{
    unavailable = 0,
    notInstalled = 1,
    installed = 2,
    updateAvailable = 3
};

using ProgressCallback = std::function<void (double fraction, const juce::String& stepText)>;

/** True when the dotted version candidate is newer than installed (tokens compared as atoi). */
bool isNewerVersion (const juce::String& candidate, const juce::String& installed);
