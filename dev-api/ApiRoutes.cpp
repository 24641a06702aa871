/*
 * Answers the development API's requests from the shared ServerState. handle() picks the route:
 * the sign-in routes take a JSON body and need no token, while the catalogue, news and download
 * routes need a valid access token. Lists go through conditional(), which can spare the client a
 * body it already has. A download route answers with a description of the archive, whose address
 * and digest the client then uses. An injected fault may force a full list or falsify the digest.
 */
#include "dev-api/ApiRoutes.h"
#include "net/HttpDate.h"
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
ApiRoutes::ApiRoutes (ServerState& serverState)
    : state (serverState)
{
}

Reply ApiRoutes::handle (const juce::String& method, const juce::String& path, const httplib::Request& request,
                         const std::optional<Fault>& fault)
{
    if (method == "POST" && path.startsWith ("/v1/auth/"))
    {
        const auto body = parseJsonObject (request.body);

        if (path == "/v1/auth/forgot-password")
            return Reply::ok (Reply::emptyObject(), 202); // never tells whether the address exists

        if (path == "/v1/auth/register")
            return registerAccount (body);

        if (path == "/v1/auth/login")
            return login (body);

        if (path == "/v1/auth/refresh")
            return refresh (body);
    }

    // An unknown path, or an auth path asked for with another method, gets 404 before any token is
    // looked at.
    const bool isAuthenticatedRoute = method == "GET"
                                      && (path == "/v1/products" || path == "/v1/news" || path.startsWith ("/v1/download/"));

    if (! isAuthenticatedRoute)
        return Reply::error (404, "not_found");

    if (! isAuthorised (request))
        return Reply::error (401, "unauthorized");

    // A fault that alters the body needs a body to work on, so such a request must not be answered
    // with 304.
    const bool wholeBody = fault.has_value() && fault->altersBody();

    if (path == "/v1/products")
        return products (request, wholeBody);

    if (path == "/v1/news")
        return news (request, wholeBody);

    // "/v1/download/abc/win" passes on "abc/win".
    return downloadDescriptor (path.fromFirstOccurrenceOf ("/v1/download/", false, false),
                               fault.has_value() && fault->wrongSha256);
}

bool ApiRoutes::isAuthorised (const httplib::Request& request)
{
    const auto header = juce::String::fromUTF8 (request.get_header_value ("Authorization").c_str());

    if (! header.startsWith ("Bearer "))
        return false;

    // 7 is the length of "Bearer " with its space.
    return state.tokens.isValidAccessToken (header.substring (7).trim());
}

juce::var ApiRoutes::tokenAnswer (const TokenStore::Pair& pair, int lifetimeSeconds)
{
    // The var returned takes over the object through its reference count, so nothing here deletes
    // it.
    auto* answer = new juce::DynamicObject();
    answer->setProperty ("access_token", pair.accessToken);
    answer->setProperty ("refresh_token", pair.refreshToken);
    answer->setProperty ("token_type", "bearer");
    answer->setProperty ("expires_in", lifetimeSeconds);
    return juce::var (answer);
}

Reply ApiRoutes::registerAccount (const juce::var& body)
{
    // A field that is absent is not a string either, so a body without these two ends here. The
    // language and newsletter fields may be left out: they then read as an empty text and false.
    if (! body["email"].isString() || ! body["password"].isString())
        return Reply::error (400, "invalid_request");

    switch (state.accounts.registerAccount (body["email"].toString(), body["password"].toString(),
                                            body["lang"].toString(), static_cast<bool> (body["newsletter"])))
    {
        case AccountStore::Registration::created:
            return Reply::ok (Reply::emptyObject(), 201);
        case AccountStore::Registration::taken:
            return Reply::error (409, "email_taken");
        case AccountStore::Registration::invalid:
            break;
    }

    return Reply::error (400, "invalid_request");
}

Reply ApiRoutes::login (const juce::var& body)
{
    if (! body["email"].isString() || ! body["password"].isString())
        return Reply::error (400, "invalid_request");

    const auto email = body["email"].toString();

    // Asked before the password is checked: while an address is blocked, even the right password
    // gets 429.
    if (state.loginThrottle.isBlocked (email))
        return Reply::error (429, "rate_limited");

    switch (state.accounts.checkPassword (email, body["password"].toString()))
    {
        case AccountStore::Check::refused:
            state.loginThrottle.recordFailure (email);
            return Reply::error (401, "bad_credentials");

        // The password was right, so no failure is recorded, but no tokens are issued either.
        case AccountStore::Check::unconfirmed:
            return Reply::error (403, "email_not_verified");

        case AccountStore::Check::accepted:
            break;
    }

    state.loginThrottle.recordSuccess (email);
    return Reply::ok (tokenAnswer (state.tokens.issue (email), state.tokens.getAccessLifetimeSeconds()));
}

Reply ApiRoutes::refresh (const juce::var& body)
{
    const auto renewed = state.tokens.renew (body["refresh_token"].toString());

    if (! renewed.has_value())
        return Reply::error (401, "invalid_token");

    // The answer carries both tokens of the new pair, in the same form as a login, so the client
    // stores them the same way.
    return Reply::ok (tokenAnswer (*renewed, state.tokens.getAccessLifetimeSeconds()));
}

Reply ApiRoutes::products (const httplib::Request& request, bool wholeBody)
{
    auto* answer = new juce::DynamicObject();
    // The date is read before the list. If the catalogue changes in between, the new list goes out
    // with the old date and the client merely fetches it once more; the other order could date an
    // old list as new, and later requests would get 304 for it.
    const auto changedAt = state.catalogueChangedAt.load();
    answer->setProperty ("products", state.catalogue.productsFor (juce::String::fromUTF8 (request.get_param_value ("lang").c_str())));
    return conditional (request, Reply::ok (juce::var (answer)), changedAt, wholeBody);
}

Reply ApiRoutes::news (const httplib::Request& request, bool wholeBody)
{
    auto* answer = new juce::DynamicObject();
    // Read before the items, for the same reason as in products().
    const auto changedAt = state.newsChangedAt.load();
    answer->setProperty ("news", state.news.items());
    return conditional (request, Reply::ok (juce::var (answer)), changedAt, wholeBody);
}

// Stamps the answer with an ETag and a date, then turns it into a 304 when the request shows that
// the client holds this version. The tag comes from the body itself, so equal bodies have equal
// tags, even across a restart.
Reply ApiRoutes::conditional (const httplib::Request& request, Reply answer, juce::int64 changedAt, bool wholeBody)
{
    const auto body = answer.bodyText();
    const auto etag = "\"" + juce::SHA256 (body.data(), body.size()).toHexString().substring (0, 32).toStdString() + "\"";
    answer.headers = {
        { "ETag",          etag                                     },
        { "Last-Modified", formatHttpDate (changedAt).toStdString() }
    };

    bool unchanged = false;

    if (request.has_header ("If-None-Match"))
    {
        // The quote characters keep a comma inside a tag from splitting it, and they stay in the
        // tokens, as etag has them too.
        const auto tags = juce::StringArray::fromTokens (juce::String::fromUTF8 (request.get_header_value ("If-None-Match").c_str()), ",", "\"");

        for (auto tag : tags)
        {
            tag = tag.trim();
            // Weak tags match like strong ones: W/"ab", "cd" is compared as "ab" and then "cd".
            tag = tag.startsWith ("W/") ? tag.substring (2) : tag;
            unchanged = unchanged || tag == "*" || tag == juce::String (etag);
        }
    }
    else if (request.has_header ("If-Modified-Since"))
    {
        // Looked at only without If-None-Match, which takes precedence. A date that cannot be read
        // gives the full answer; one equal to changedAt counts as unchanged.
        const auto since = parseHttpDate (juce::String::fromUTF8 (request.get_header_value ("If-Modified-Since").c_str()));
        unchanged = since.has_value() && changedAt <= *since;
    }

    if (unchanged && ! wholeBody)
        answer.status = 304;

    return answer;
}

Reply ApiRoutes::downloadDescriptor (const juce::String& idAndPlatform, bool wrongDigest)
{
    const auto parts = juce::StringArray::fromTokens (idAndPlatform, "/", "");

    // Exactly an id and a platform: "abc" and "abc/win/x" are both refused.
    if (parts.size() != 2)
        return Reply::error (404, "not_found");

    const auto product = state.catalogue.find (parts[0]);

    // These checks come before provide(), so an archive is asked for only on a platform the
    // product offers and under a name that passes isSafeName().
    if (! product.has_value() || ! Catalogue::offersPlatform (*product, parts[1]) || ! Catalogue::isSafeName (parts[1]))
        return Reply::error (404, "not_found");

    const auto archive = state.archives.provide (*product, parts[1]);
    auto digest = archive->sha256;

    // Hashing a changed text gives a digest that is well formed but does not match the file, so
    // the client's comparison fails rather than its parsing.
    if (wrongDigest)
        digest = juce::SHA256 (("not " + digest).toUTF8()).toHexString();

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("url", state.baseUrl + "/files/" + archive->fileName);
    answer->setProperty ("sha256", digest);
    // Size and address describe the real archive even when the digest is falsified: the download
    // runs to its end and fails at the digest check.
    answer->setProperty ("size", static_cast<juce::int64> (archive->bytes->getSize()));
    answer->setProperty ("version", (*product)["version"]);
    return Reply::ok (juce::var (answer));
}

} // namespace pellory
