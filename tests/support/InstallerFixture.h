#pragma once

#include "installer/Installer.h"
#include "support/Sandbox.h"
#include "support/TestArchives.h"
#include <memory>
#include <vector>
#include "support/Utf8.h"

namespace pellory
{
/** An install list. (juce::Array cannot be built from a braced list of braced records.) */
using Entries = std::vector<InstallEntry>;

inline juce::Array<InstallEntry> toArray (const Entries& entries)
{
    juce::Array<InstallEntry> list;

    for (const auto& e : entries)
        list.add (e);

    return list;
}

/** A fresh set of install folders under the sandbox, an Installer on them, and helpers to
    build archives and run installs. */
class InstallerFixture : public SandboxTest
{
protected:
    struct Step
    {
        double fraction;
        juce::String text;
    };

    juce::File disk = sandbox.root().getChildFile ("disk");
    InstallFolders folders = InstallFolders::underRoot (disk);
    std::unique_ptr<Installer> installer = std::make_unique<Installer> (folders);
    juce::File archive = sandbox.root().getChildFile ("archive.zip");
    std::vector<Step> steps;

    ProgressCallback recorder()
    {
        return [this] (double fraction, const juce::String& text) { steps.push_back ({ fraction, text }); };
    }

    /** Installs `archive` with its own digest unless one is given. */
    Outcome installArchive (const juce::String& id, const juce::String& version,
                            const Entries& entries,
                            juce::String digest = {}, ProgressCallback progress = {})
    {
        if (digest.isEmpty())
            digest = sha256Of (archive);

        steps.clear();
        return installer->installArchive (id, version, archive, digest, toArray (entries),
                                          progress ? progress : recorder());
    }

    /** Builds `archive` from (path, content) pairs and installs it. */
    Outcome installFiles (const juce::String& id, const juce::String& version,
                          const std::vector<std::pair<juce::String, juce::String>>& files,
                          const Entries& entries)
    {
        if (! writeZip (archive, files))
            return Outcome::failed ("test archive not written");

        return installArchive (id, version, entries);
    }

    juce::String registryText() const { return folders.registryFile.loadFileAsString(); }

    juce::StringArray registryIds() const
    {
        juce::StringArray ids;
        const auto registry = installer->readRegistry();

        if (auto* object = registry.getDynamicObject())
            for (const auto& property : object->getProperties())
                ids.add (property.name.toString());

        return ids;
    }

    juce::StringArray recordedPaths (const juce::String& id) const
    {
        juce::StringArray paths;
        const auto registry = installer->readRegistry();

        if (auto* object = registry.getDynamicObject())
            if (auto* array = object->getProperty (id)["paths"].getArray())
                for (const auto& p : *array)
                    paths.add (p.toString());

        return paths;
    }

    /** What is left in the download folder (extraction folders, ".part" files). */
    juce::StringArray downloadLeftovers() const { return listTree (folders.downloadFolder); }
};

} // namespace pellory
