/*
 * Brings a Controller to the signed-in state before each test body, against the local API server
 * and a sandboxed disk. SetUp prepares the settings, lets the derived test change them, builds the
 * Controller and runs the message loop until it is idle. The helpers then read back the catalogue,
 * the download folder and the server's request log.
 */
#include "support/SignedInServerTest.h"
#include "support/HubSettings.h"
#include "support/MessageLoop.h"

namespace pellory
{
void SignedInServerTest::SetUp()
{
    ASSERT_TRUE (server.isRunning());
    auto settings = sandboxSettings (disk, server);
    // Revealing a file does nothing here; adjustSettings comes later and may replace this.
    settings.revealFile = [] (const juce::File&) {};
    adjustSettings (settings);
    controller = std::make_unique<Controller> (settings);
    controller->signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_TRUE (controller->isSignedIn());
    ASSERT_FALSE (controller->getProducts().isEmpty());
}

bool SignedInServerTest::waitUntilIdle (int timeoutMs)
{
    return pellory::waitUntilIdle (*controller, timeoutMs);
}

Product SignedInServerTest::product (const juce::String& id) const
{
    for (const auto& p : controller->getProducts())
        if (p.id == id)
            return p;

    // ADD_FAILURE marks the test as failed but does not leave it, so a default Product is still
    // returned.
    ADD_FAILURE() << "no product " << id;
    return {};
}

juce::StringArray SignedInServerTest::downloadLeftovers() const
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folders.downloadFolder, true, "*",
                                                            juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        // A folder appears as "a/b/", a file of 12 bytes as "a/b.zip (12)".
        const auto name = entry.getFile().getRelativePathFrom (folders.downloadFolder).replaceCharacter ('\\', '/');
        names.add (entry.isDirectory() ? name + "/" : name + " (" + juce::String (entry.getFileSize()) + ")");
    }

    names.sort (false);
    return names;
}

juce::StringArray SignedInServerTest::archiveRanges()
{
    juce::StringArray ranges;

    for (const auto& request : server.requests())
        if (request["path"].toString().startsWith ("/files/"))
            ranges.add (request["range"].toString());

    return ranges;
}

} // namespace pellory
