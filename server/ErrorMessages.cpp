#include "server/ErrorMessages.h"
#include "text/Translate.h"
#include <map>

namespace pellory
{
namespace
{
const std::map<juce::String, juce::String>& errorTexts()
{
    // Built on first use, possibly on a pool thread; the language is fixed before any request.
    static const std::map<juce::String, juce::String> texts {
        { "network",            TRANS ("Pas de connexion au serveur. Réessaie dans un instant.")                               },
        { "bad_credentials",    TRANS ("E-mail ou mot de passe incorrect.")                                                    },
        { "email_not_verified", TRANS ("Confirme d'abord ton e-mail (lien reçu à l'inscription).")                             },
        { "rate_limited",       TRANS ("Trop de tentatives. Patiente quelques minutes.")                                       },
        { "invalid_request",    TRANS ("Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe).") },
        { "unauthorized",       TRANS ("Session expirée. Reconnecte-toi.")                                                     },
        { "invalid_data",       TRANS ("La réponse du serveur est invalide. Réessaie plus tard.")                              },
        { "redirect_refused",   TRANS ("Le serveur renvoie vers une adresse non sûre : demande arrêtée.")                      },
    };
    return texts;
}
} // namespace

juce::String errorMessage (const juce::String& code)
{
    const auto& texts = errorTexts();

    if (auto it = texts.find (code); it != texts.end())
        return it->second;

    // The code is the server's text, shown in the status line: one short line of it at most.
    juce::String shown;

    for (auto c : code.substring (0, 64))
        shown << ((c < 0x20 || c == 0x7f) ? juce::String ("?") : juce::String::charToString (c));

    return TRANS ("Une erreur est survenue (") + shown + ").";
}

} // namespace pellory
