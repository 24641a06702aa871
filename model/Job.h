#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace pellory
{
/** Install work on one product, as the interface polls it. */
struct Job
{
    juce::String status; // translated step text; empty when nothing runs
    double progress = 0.0; // 0.0 to 1.0
    bool running = false;
    juce::String message; // outcome of the last operation: empty for success
    bool removing = false; // the running job is an uninstall, which cannot be cancelled
    juce::int64 size = 0; // bytes of the archive being downloaded, once the server has named them
};

/** Values returned by Controller::getInstallState. */
enum class InstallState
{
    unavailable,
    notInstalled,
    installed,
    updateAvailable
};

using ProgressCallback = std::function<void (double fraction, const juce::String& stepText)>;

} // namespace pellory
