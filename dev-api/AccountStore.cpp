/*
 * Keeps the development server's accounts in memory, one map guarded by one mutex. An account is
 * registered unconfirmed, confirm() opens it, and checkPassword() accepts it from then on.
 * Passwords are hashed with a salt of their own, and digests are worked out before the lock is
 * taken where an account is created.
 */
#include "dev-api/AccountStore.h"
#include "dev-api/SecureRandom.h"
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
namespace
{
bool sameText (const juce::String& a, const juce::String& b)
{
    // Digests are compared in full, so the time taken does not tell how much matched.
    if (a.length() != b.length())
        return false;

    // Collects the differing bits of every character pair: 'a' against 'b' leaves 3, and no later
    // match can clear it.
    int difference = 0;

    for (int i = 0; i < a.length(); ++i)
        difference |= static_cast<int> (a[i] ^ b[i]);

    return difference == 0;
}
} // namespace

AccountStore::AccountStore()
{
    reset();
}

bool AccountStore::isWellFormedEmail (const juce::String& email)
{
    if (email.isEmpty() || email.length() > 254 || email.containsAnyOf (" \t\r\n\"<>,;()[]\\"))
        return false;

    const auto at = email.indexOfChar ('@');

    // Refuses a missing "@" (-1), one with nothing before it (0), and a second one.
    if (at <= 0 || email.lastIndexOfChar ('@') != at)
        return false;

    const auto domain = email.substring (at + 1);

    return domain.contains (".")
           && ! domain.startsWithChar ('.') && ! domain.endsWithChar ('.')
           && ! domain.contains ("..");
}

// The salt must be the one stored with the account, or the same password gives another digest.
juce::String AccountStore::digest (const juce::String& salt, const juce::String& password)
{
    return juce::SHA256 ((salt + ":" + password).toUTF8()).toHexString();
}

AccountStore::Account AccountStore::makeAccount (const juce::String& password, const Details& details)
{
    Account account;
    account.salt = SecureRandom::hex (16);
    account.passwordDigest = digest (account.salt, password);
    account.details = details;
    return account;
}

AccountStore::Registration AccountStore::registerAccount (const juce::String& email, const juce::String& password,
                                                          const juce::String& lang, bool newsletter)
{
    if (! isWellFormedEmail (email) || password.length() < minimumPasswordLength)
        return Registration::invalid;

    const auto key = email.toLowerCase();
    // Starts unconfirmed: the right password alone gives Check::unconfirmed until confirm() is
    // called.
    auto account = makeAccount (password, { false, newsletter, lang });

    const std::lock_guard<std::mutex> guard (lock);

    // Looked up and inserted under one lock, so of two simultaneous registrations of an address
    // one is created and the other is taken.
    if (accounts.count (key) != 0)
        return Registration::taken;

    accounts.emplace (key, std::move (account));
    return Registration::created;
}

AccountStore::Check AccountStore::checkPassword (const juce::String& email, const juce::String& password) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = accounts.find (email);

    // An unknown address and a wrong password give the same result; that an account awaits
    // confirmation is told only to someone with its password.
    if (found == accounts.end() || ! sameText (digest (found->second.salt, password), found->second.passwordDigest))
        return Check::refused;

    return found->second.details.confirmed ? Check::accepted : Check::unconfirmed;
}

bool AccountStore::confirm (const juce::String& email)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = accounts.find (email.toLowerCase());

    if (found == accounts.end())
        return false;

    found->second.details.confirmed = true;
    return true;
}

std::optional<AccountStore::Details> AccountStore::find (const juce::String& email) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = accounts.find (email.toLowerCase());

    if (found == accounts.end())
        return std::nullopt;

    // A copy, so the caller can read it after the lock is released.
    return found->second.details;
}

void AccountStore::reset()
{
    auto demo = makeAccount (demoPassword, { true, false, "en" });

    // Clearing and refilling share one lock: no other thread finds the store without its demo
    // account.
    const std::lock_guard<std::mutex> guard (lock);
    accounts.clear();
    accounts.emplace (demoEmail, std::move (demo));
}

} // namespace pellory
