#include "ErrorMessages.h"
#include <map>

namespace
{
// The texts are UTF-8; juce::String's plain char constructor would read them as ASCII.
juce::String translateUtf8 (const char* text)
{
    return juce::translate (juce::String::fromUTF8 (text));
}

const std::map<juce::String, juce::String>& errorTexts()
{
    // Built on first use, possibly on a pool thread; the language is fixed before any request.
    static const std::map<juce::String, juce::String> texts {
        { "network",            translateUtf8 ("Pas de connexion au serveur. Réessaie dans un instant.") },
        { "bad_credentials",    translateUtf8 ("E-mail ou mot de passe incorrect.") },
        { "email_not_verified", translateUtf8 ("Confirme d'abord ton e-mail (lien reçu à l'inscription).") },
        { "rate_limited",       translateUtf8 ("Trop de tentatives. Patiente quelques minutes.") },
        { "invalid_request",    translateUtf8 ("Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe).") },
        { "unauthorized",       translateUtf8 ("Session expirée. Reconnecte-toi.") },
    };
    return texts;
}
} // namespace

juce::String errorMessage (const juce::String& code)
{
    const auto& texts = errorTexts();

    if (auto it = texts.find (code); it != texts.end())
        return it->second;

    return translateUtf8 ("Une erreur est survenue (") + code + ").";
}
