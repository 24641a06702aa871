#pragma once

#include "ui/WindowDriver.h"
#include "model/PlatformTag.h"
#include "support/ScriptedTransport.h"
#include "support/MessageLoop.h"
#include <memory>

namespace pellory
{
/** One catalogue entry as the server sends it. */
inline juce::String productJson (const juce::String& id, const juce::String& category = "plugin",
                                 bool offeredHere = true, int cents = 0, const juce::String& version = "1.2.0")
{
    return R"({"id":")" + id + R"(","name":"Product )" + id + R"(","version":")" + version
           + R"(","category":")" + category + R"(","price":{"currency":"EUR","cents":)" + juce::String (cents)
           + R"(},"platforms":[")" + (offeredHere ? platformTag() : juce::String ("none")) + R"("]})";
}

inline juce::String productsAnswer (const juce::StringArray& products)
{
    return R"({"products":[)" + products.joinIntoString (",") + "]}";
}

/** One news item as the server sends it. */
inline juce::String newsJson (const juce::String& id, juce::int64 createdAt, const juce::String& url = {})
{
    return R"({"id":")" + id + R"(","title":"Title )" + id + R"(","body":"Body of )" + id
           + R"(","url":")" + url + R"(","created_at":)" + juce::String (createdAt) + "}";
}

inline juce::String newsAnswer (const juce::StringArray& items)
{
    return R"({"news":[)" + items.joinIntoString (",") + "]}";
}

/** A main component whose Controller talks to a script: sign-in is accepted and the catalogue
    and news are whatever the test routes. Addresses and folders it would open are recorded. */
class SignedInHub
{
public:
    SignedInHub (const juce::File& root, const juce::String& products, const juce::String& news = newsAnswer ({}))
    {
        script.route ("/v1/auth/login", 200, R"({"access_token":"a","refresh_token":"r"})");
        script.route ("/v1/products", 200, products);
        script.route ("/v1/news", 200, news);

        mc = std::make_unique<MainComponent> (scriptedSettings (root, script));
        driver = std::make_unique<WindowDriver> (*mc);
        mc->openUrl = [this] (const juce::URL& url) { opened.add (url.toString (true)); };
        mc->openFolder = [this] (const juce::File& folder) { opened.add (folder.getFullPathName()); };
    }

    Controller& controller() { return mc->getController(); }

    /** Signs in and waits until the catalogue and news requests have finished. */
    bool signIn()
    {
        controller().signIn ("user@example.com", "secret");
        const bool done = runMessageLoopUntil ([this] {
            return controller().isSignedIn() && controller().getBusyCount() == 0;
        });
        driver->notify();
        return done;
    }

    /** Runs a catalogue and news refresh against the current routes, then notifies. */
    bool refresh()
    {
        controller().runAsync ([&c = controller()] { c.refreshCatalogue(); });
        const bool done = runMessageLoopUntil ([this] { return controller().getBusyCount() == 0; });
        driver->notify();
        return done;
    }

    ScriptedTransport script;
    std::unique_ptr<MainComponent> mc;
    std::unique_ptr<WindowDriver> driver;
    juce::StringArray opened;
};

} // namespace pellory
