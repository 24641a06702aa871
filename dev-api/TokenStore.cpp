/*
 * Keeps access and refresh tokens in two maps, from token to email and expiry, under one mutex.
 * Issuing, checking and renewing first drop what has expired, so a token found in its map is a
 * live one.
 */
#include "dev-api/TokenStore.h"
#include "dev-api/SecureRandom.h"

namespace pellory
{
TokenStore::TokenStore (int accessLifetime)
    : accessLifetimeSeconds (accessLifetime)
{
}

// The caller must hold the lock already; the mutex is not recursive, so it cannot be taken again
// here.
TokenStore::Pair TokenStore::issueLocked (const juce::String& email)
{
    const auto now = Clock::now();
    // 32 bytes each, which makes 64 hexadecimal digits.
    Pair pair { SecureRandom::hex (32), SecureRandom::hex (32) };
    accessTokens[pair.accessToken] = { email, now + std::chrono::seconds (accessLifetimeSeconds) };
    refreshTokens[pair.refreshToken] = { email, now + refreshLifetime };
    return pair;
}

void TokenStore::forgetExpired()
{
    const auto now = Clock::now();

    // erase() returns the next position, since the erased iterator is no longer usable. A token
    // expiring exactly now is dropped.
    for (auto* tokens : { &accessTokens, &refreshTokens })
        for (auto it = tokens->begin(); it != tokens->end();)
            it = it->second.expiry <= now ? tokens->erase (it) : std::next (it);
}

TokenStore::Pair TokenStore::issue (const juce::String& email)
{
    const std::lock_guard<std::mutex> guard (lock);
    forgetExpired();
    return issueLocked (email);
}

bool TokenStore::isValidAccessToken (const juce::String& token)
{
    const std::lock_guard<std::mutex> guard (lock);
    forgetExpired();
    return token.isNotEmpty() && accessTokens.count (token) != 0;
}

std::optional<TokenStore::Pair> TokenStore::renew (const juce::String& refreshToken)
{
    const std::lock_guard<std::mutex> guard (lock);
    forgetExpired();
    const auto found = refreshTokens.find (refreshToken);

    if (refreshToken.isEmpty() || found == refreshTokens.end())
        return std::nullopt;

    // Copied first, because the erase destroys the grant it is read from. Access tokens issued
    // earlier stay valid until their own expiry.
    const auto email = found->second.email;
    refreshTokens.erase (found);
    return issueLocked (email);
}

void TokenStore::reset()
{
    const std::lock_guard<std::mutex> guard (lock);
    accessTokens.clear();
    refreshTokens.clear();
}

void TokenStore::expireAccessTokens()
{
    const std::lock_guard<std::mutex> guard (lock);
    accessTokens.clear();
}

} // namespace pellory
