/*
 * Holds the products read from the catalogue file and a separate map of versions published over
 * them. load() fills both from scratch, publish() and reset() touch only the map, and readers get
 * clones with the published version written in, so the loaded objects stay as the file had them.
 * One mutex guards both members. productsFor() works on the copies from all(), merging in the
 * language's texts and removing server-only members.
 */
#include "dev-api/Catalogue.h"

namespace pellory
{
bool Catalogue::isSafeName (const juce::String& text)
{
    // With no slash allowed and no leading dot, the text can be neither a path nor "..".
    return text.isNotEmpty() && text.length() <= 64 && ! text.startsWithChar ('.')
           && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_");
}

bool Catalogue::load (const juce::File& catalogueFile, juce::String& errorOut)
{
    juce::var parsed;

    // A missing file reads as empty text and so ends here as well, with the same message.
    if (juce::JSON::parse (catalogueFile.loadFileAsString(), parsed).failed() || ! parsed["products"].isArray())
    {
        errorOut = catalogueFile.getFullPathName() + " holds no \"products\" array";
        return false;
    }

    // Products gather in a local array first, so a bad one leaves the earlier catalogue and its
    // published versions untouched.
    juce::Array<juce::var> loaded;

    for (const auto& product : *parsed["products"].getArray())
    {
        // Ids, versions and platforms name the archives on disk.
        if (! isSafeName (product["id"].toString()) || ! isSafeName (product["version"].toString()))
        {
            errorOut = "a product in " + catalogueFile.getFullPathName() + " has an unusable id or version";
            return false;
        }

        loaded.add (product);
    }

    const std::lock_guard<std::mutex> guard (lock);
    products = loaded;
    publishedVersions.clear();
    return true;
}

// The caller must hold the lock: this reads publishedVersions without taking it, and the mutex is
// not recursive.
juce::var Catalogue::withCurrentVersion (const juce::var& product) const
{
    auto copy = product.clone();
    const auto published = publishedVersions.find (product["id"].toString());

    // The object pointer is not null here, since load() refuses a product without a usable "id",
    // and a value that is no object has none.
    if (published != publishedVersions.end())
        copy.getDynamicObject()->setProperty ("version", published->second);

    return copy;
}

juce::var Catalogue::productsFor (const juce::String& lang) const
{
    juce::Array<juce::var> result;

    // all() takes the lock itself, so it must not be held here. Its clones may be edited freely.
    for (auto product : all())
    {
        auto* object = product.getDynamicObject();

        // Translated texts overwrite members of the same name; a language without translations
        // leaves the product's own texts in place. The match is exact, so "de-AT" does not find
        // "de".
        if (auto* translations = product["translations"].getDynamicObject())
            for (const auto& language : translations->getProperties())
                if (language.name.toString() == lang)
                    if (auto* texts = language.value.getDynamicObject())
                        for (const auto& text : texts->getProperties())
                            object->setProperty (text.name, text.value);

        object->removeProperty ("translations");
        object->removeProperty ("archive_payload_kb");
        object->removeProperty ("archive_file_count");
        result.add (product);
    }

    return result;
}

std::optional<juce::var> Catalogue::find (const juce::String& id) const
{
    const std::lock_guard<std::mutex> guard (lock);

    // If two products share an id, the first in the file is returned.
    for (const auto& product : products)
        if (product["id"].toString() == id)
            return withCurrentVersion (product);

    return std::nullopt;
}

juce::Array<juce::var> Catalogue::all() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::Array<juce::var> result;

    for (const auto& product : products)
        result.add (withCurrentVersion (product));

    return result;
}

bool Catalogue::publish (const juce::String& id, const juce::String& version)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& product : products)
    {
        if (product["id"].toString() == id)
        {
            // Only the override is recorded; a second publish for the same id replaces the first.
            publishedVersions[id] = version;
            return true;
        }
    }

    return false;
}

void Catalogue::reset()
{
    const std::lock_guard<std::mutex> guard (lock);
    publishedVersions.clear();
}

juce::Array<juce::var> Catalogue::installEntriesFor (const juce::var& product, const juce::String& platform)
{
    juce::Array<juce::var> entries;

    if (const auto* install = product["install"].getArray())
        for (const auto& entry : *install)
            if (entry["platform"].toString().isEmpty() || entry["platform"].toString() == platform)
                entries.add (entry);

    return entries;
}

bool Catalogue::offersPlatform (const juce::var& product, const juce::String& platform)
{
    if (const auto* platforms = product["platforms"].getArray())
        for (const auto& word : *platforms)
            if (word.toString() == platform)
                return true;

    return false;
}

} // namespace pellory
