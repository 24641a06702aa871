#include "server/SessionStore.h"

#if JUCE_WINDOWS

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincred.h>
#include <vector>

// The Windows Credential Manager: generic credentials of the signed-in user, kept on this
// machine and protected by the system. The calls are local and answer at once.

namespace pellory
{
namespace
{
bool isValidKey (const juce::String& key)
{
    return key.isNotEmpty() && key.length() <= 64 && key.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-_.");
}

// What a user sees in the Credential Manager.
juce::String targetFor (const juce::String& key)
{
    return "Pellory (Quorvane account): " + key;
}
} // namespace

bool sessionStoreMayHoldSecrets()
{
    return true;
}

juce::String loadSecret (const juce::String& key)
{
    if (! isValidKey (key))
        return {};

    PCREDENTIALW credential = nullptr;

    if (! ::CredReadW (targetFor (key).toWideCharPointer(), CRED_TYPE_GENERIC, 0, &credential))
        return {};

    juce::String value;
    const auto size = credential->CredentialBlobSize;

    if (credential->CredentialBlob != nullptr && size > 0 && size <= DWORD { sessionStoreMaxValueBytes })
    {
        const auto* bytes = reinterpret_cast<const char*> (credential->CredentialBlob);

        if (juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (size)))
            value = juce::String::fromUTF8 (bytes, static_cast<int> (size));
    }

    ::CredFree (credential);
    return value;
}

bool saveSecret (const juce::String& key, const juce::String& value)
{
    if (! isValidKey (key) || value.isEmpty() || value.getNumBytesAsUTF8() > sessionStoreMaxValueBytes)
        return false;

    const auto target = targetFor (key);
    const auto utf8 = value.toStdString();
    std::vector<BYTE> blob (utf8.begin(), utf8.end());
    const juce::String userName ("Pellory");

    CREDENTIALW credential {};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<LPWSTR> (target.toWideCharPointer());
    credential.UserName = const_cast<LPWSTR> (userName.toWideCharPointer());
    credential.CredentialBlobSize = static_cast<DWORD> (blob.size());
    credential.CredentialBlob = blob.data();
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;

    const auto stored = ::CredWriteW (&credential, 0) != FALSE;
    ::SecureZeroMemory (blob.data(), blob.size());
    return stored;
}

void deleteSecret (const juce::String& key)
{
    if (isValidKey (key))
        ::CredDeleteW (targetFor (key).toWideCharPointer(), CRED_TYPE_GENERIC, 0);
}

} // namespace pellory

#endif
