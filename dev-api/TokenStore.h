#pragma once

#include <juce_core/juce_core.h>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

namespace pellory
{
/** Issues random access and refresh tokens. Access tokens expire after the configured lifetime;
    a refresh token can be used once: renewing with it kills it. */
class TokenStore
{
public:
    using Clock = std::chrono::steady_clock;

    struct Pair
    {
        juce::String accessToken;
        juce::String refreshToken;
    };

    explicit TokenStore (int accessLifetimeSeconds);

    int getAccessLifetimeSeconds() const noexcept { return accessLifetimeSeconds; }

    Pair issue (const juce::String& email);
    bool isValidAccessToken (const juce::String& token);

    /** A new pair for a live refresh token, which dies; nothing for a used or unknown one. */
    std::optional<Pair> renew (const juce::String& refreshToken);

    void reset();

    /** Every access token dies at once (a test's clock jump); refresh tokens live on. */
    void expireAccessTokens();

private:
    struct Grant
    {
        juce::String email;
        Clock::time_point expiry;
    };

    Pair issueLocked (const juce::String& email);
    void forgetExpired();

    static constexpr std::chrono::hours refreshLifetime { 24 * 30 };

    const int accessLifetimeSeconds;
    std::mutex lock;
    std::map<juce::String, Grant> accessTokens, refreshTokens;
};

} // namespace pellory
