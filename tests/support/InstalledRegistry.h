#pragma once

#include "installer/InstallFolders.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace pellory
{
/** Records products as installed (id -> version, no paths) in the registry a hub under `root`
    reads, the way the installer writes it. */
inline void writeRegistry (const juce::File& root, const std::vector<std::pair<juce::String, juce::String>>& versions)
{
    auto* registry = new juce::DynamicObject();

    for (const auto& [id, version] : versions)
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("version", version);
        record->setProperty ("paths", juce::Array<juce::var>());
        registry->setProperty (id, juce::var (record));
    }

    const auto file = InstallFolders::underRoot (root).registryFile;
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (registry))));
}

} // namespace pellory
