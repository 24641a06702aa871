#include "ApiClient.h"

ApiClient::ApiClient (juce::String base, Transport t)
    : baseUrl (std::move (base)), transport (std::move (t)) {}

Transport ApiClient::makeDefaultTransport()
{
    return [] (const juce::String&, const juce::String&, const juce::String&, const juce::String&)
    {
        return HttpResponse {};
    };
}

ApiResponse ApiClient::getJson (const juce::String&) { return {}; }
ApiResponse ApiClient::postJson (const juce::String&, const juce::var&) { return {}; }
ApiResponse ApiClient::login (const juce::String&, const juce::String&) { return {}; }
bool ApiClient::refreshTokens() { return false; }
bool ApiClient::restoreWith (const juce::String&) { return false; }
void ApiClient::clearTokens() {}
bool ApiClient::hasAccessToken() const { return false; }
juce::String ApiClient::getRefreshToken() const { return {}; }
ApiResponse ApiClient::send (const juce::String&, const juce::String&, const juce::String&, bool) { return {}; }
ApiResponse ApiClient::sendWithRenewal (const juce::String&, const juce::String&, const juce::String&) { return {}; }
