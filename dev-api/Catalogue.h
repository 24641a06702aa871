#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <mutex>
#include <optional>

namespace pellory
{
/** The products offered, read from catalogue.json, with the versions published since the start.
    Members meant only for this server ("translations", "archive_payload_kb", "archive_file_count")
    never leave it. */
class Catalogue
{
public:
    /** Reads the file; false with a reason when it is missing or malformed. */
    bool load (const juce::File& catalogueFile, juce::String& errorOut);

    /** The product objects as the hub receives them, with texts for the language when the data has them. */
    juce::var productsFor (const juce::String& lang) const;

    /** A copy of one product's full object with its current version, or nothing for an unknown id. */
    std::optional<juce::var> find (const juce::String& id) const;

    /** Every product's full object with its current version. */
    juce::Array<juce::var> all() const;

    bool publish (const juce::String& id, const juce::String& version);

    /** Back to the versions of the file. */
    void reset();

    /** Letters, digits, ".", "-" and "_", not beginning with "." and at most 64 long: safe in a file name. */
    static bool isSafeName (const juce::String& text);

    /** The install entries that apply to the platform: its own and those without "platform". */
    static juce::Array<juce::var> installEntriesFor (const juce::var& product, const juce::String& platform);

    static bool offersPlatform (const juce::var& product, const juce::String& platform);

private:
    juce::var withCurrentVersion (const juce::var& product) const;

    mutable std::mutex lock;
    juce::Array<juce::var> products;
    std::map<juce::String, juce::String> publishedVersions;
};

} // namespace pellory
