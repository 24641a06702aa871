#pragma once

#include "dev-api/Fault.h"
#include "dev-api/JsonText.h"
#include "dev-api/ServerState.h"
#include <httplib.h>

namespace pellory
{
/** The API the hub speaks to: accounts and tokens under /v1/auth/, and the catalogue, the news
    and the download descriptors for holders of a valid access token. */
class ApiRoutes
{
public:
    explicit ApiRoutes (ServerState& state);

    /** The answer to one request; 404 "not_found" for a path or method that is not served. */
    Reply handle (const juce::String& method, const juce::String& path, const httplib::Request& request,
                  const std::optional<Fault>& fault);

private:
    Reply registerAccount (const juce::var& body);
    Reply login (const juce::var& body);
    Reply refresh (const juce::var& body);
    Reply products (const httplib::Request& request, bool wholeBody);
    Reply news (const httplib::Request& request, bool wholeBody);

    /** The answer with its ETag and Last-Modified; 304 without a body when the request's
        If-None-Match names that ETag, or (without If-None-Match) its If-Modified-Since is not
        older than the last change. */
    static Reply conditional (const httplib::Request& request, Reply answer, juce::int64 changedAt, bool wholeBody);
    Reply downloadDescriptor (const juce::String& idAndPlatform, bool wrongDigest);

    bool isAuthorised (const httplib::Request& request);
    static juce::var tokenAnswer (const TokenStore::Pair& pair, int lifetimeSeconds);

    ServerState& state;
};

} // namespace pellory
