#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <mutex>
#include <optional>

namespace pellory
{
/** The accounts known to the server, keyed by lower-cased e-mail. Passwords are kept only as
    salted digests. Starts with one confirmed demo account. */
class AccountStore
{
public:
    static constexpr const char* demoEmail = "demo@quorvane.test";
    static constexpr const char* demoPassword = "pellory-demo-2026";

    enum class Registration
    {
        created,
        invalid,
        taken
    };
    enum class Check
    {
        accepted,
        refused,
        unconfirmed
    };

    struct Details
    {
        bool confirmed = false;
        bool newsletter = false;
        juce::String lang;
    };

    AccountStore();

    Registration registerAccount (const juce::String& email, const juce::String& password,
                                  const juce::String& lang, bool newsletter);

    /** The e-mail is compared as given: accounts are stored lower-cased. */
    Check checkPassword (const juce::String& email, const juce::String& password) const;

    bool confirm (const juce::String& email);
    std::optional<Details> find (const juce::String& email) const;

    /** Only the demo account is left. */
    void reset();

    static bool isWellFormedEmail (const juce::String& email);
    static constexpr int minimumPasswordLength = 10;

private:
    struct Account
    {
        juce::String salt;
        juce::String passwordDigest;
        Details details;
    };

    static Account makeAccount (const juce::String& password, const Details& details);
    static juce::String digest (const juce::String& salt, const juce::String& password);

    mutable std::mutex lock;
    std::map<juce::String, Account> accounts;
};

} // namespace pellory
