#pragma once

#include "model/NewsItem.h"
#include "model/Outcome.h"
#include "model/Product.h"
#include "server/ApiClient.h"
#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** The Controller's readers of data it does not control: server answers and its own files,
    which anything may have changed. */

/** The catalogue's path and query for a language code, which comes from the environment as it
    is ("&x" must not add a parameter): percent-encoded. */
juce::String catalogueQuery (const juce::String& languageCode);

/** The products of a catalogue answer; nothing when the answer is not a success holding a
    product list (then the list shown and the cache stay as they are), and the reason logged. */
std::optional<juce::Array<Product>> catalogueFromAnswer (const ApiResponse& answer);

/** The same for a news answer. */
std::optional<juce::Array<NewsItem>> newsFromAnswer (const ApiResponse& answer);

/** Where and what to download, from a download answer that succeeded. */
struct DownloadDescriptor
{
    juce::URL url; // the address as the server wrote it, query included
    juce::String sha256; // 64 hexadecimal digits
    juce::int64 size = 0; // 0 when the answer gives none
    juce::String version {}; // the version the archive holds; empty when the answer does not say
};

/** Checks a download answer: the address is HTTPS, or on the API server itself (below its base
    URL); the checksum is 64 hexadecimal digits. `out` is filled when it is usable. */
Outcome readDownloadDescriptor (const juce::var& answer, const juce::String& apiBaseUrl,
                                DownloadDescriptor& out);

/** The catalogue kept from the last answer (catalog.cache.json), as read at start: an empty list
    when the file is missing, too large, too deep or not a catalogue. */
juce::Array<Product> readCatalogueCache (const juce::File& cacheFile);

/** The date of the newest news item seen (news.seen), read as the C library's atoll reads the
    file's text, at most its first bytes; a number past 64 bits stops at the limit. */
juce::int64 readNewsSeenMarker (const juce::File& marker);

/** The same rule on text. */
juce::int64 newsSeenMarkerFrom (const juce::String& text);

} // namespace pellory
