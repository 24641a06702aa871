/*
 * Checks the sentence errorMessage gives for a server's error code in French, English and German.
 * Each test hands its table to expectInFreshProcess, whose child process sets the language, looks
 * up the codes in turn and answers through its exit status. Zero means that each text matched; the
 * child's error stream carries the details otherwise.
 */
#include "text/Language.h"
#include "server/ErrorMessages.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pellory
{
// The code table is translated once, on first use, for the whole process. Each language is
// therefore checked in a process of its own (gtest re-runs this program for the child), in
// which the language is installed before errorMessage is first called.

namespace
{
// Both pointers are UTF-8 text that is not owned here, so a string such as longCode must outlive
// the call that uses the table.
struct Expectation
{
    const char* code;
    const char* text;
};

// Runs in the child and must end the process itself, because EXPECT_EXIT treats a plain return as
// a failure. The variable is set before setUpLanguage() so that the choice of language can depend
// on it.
[[noreturn]] void checkInThisProcess (const char* language, const std::vector<Expectation>& expected)
{
#if JUCE_WINDOWS
    ::_putenv_s ("QVZ_LANG", language);
#else
    ::setenv ("QVZ_LANG", language, 1);
#endif
    setUpLanguage();

    // Mismatches are counted instead of ending the loop, so that one run reports them all.
    int failures = 0;

    for (const auto& e : expected)
    {
        const auto actual = errorMessage (juce::String::fromUTF8 (e.code));

        if (actual != juce::String::fromUTF8 (e.text))
        {
            std::fprintf (stderr, "code \"%s\": got \"%s\", expected \"%s\"\n",
                          e.code, actual.toRawUTF8(), e.text);
            ++failures;
        }
    }

    // JUCE owns the installed mappings, and passing null deletes them; _Exit below runs no static
    // destructors that could do it later.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    // _Exit is not bound to flush open streams, so the mismatch lines are pushed out first.
    std::fflush (stderr);
    std::_Exit (failures == 0 ? 0 : 1);
}

void expectInFreshProcess (const char* language, const std::vector<Expectation>& expected)
{
    // The threadsafe style starts the program again and runs only this test up to the statement
    // below. A merely forked child would inherit a code table that the parent might already have
    // translated.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (checkInThisProcess (language, expected), ::testing::ExitedWithCode (0), "");
}
} // namespace

TEST (ErrorMessagesTest, FrenchTexts)
{
    // Far longer than a status line should show: the expected text keeps 64 of the 300 characters.
    // The re-run child builds this string again for itself.
    const std::string longCode (300, 'x');
    // Codes are matched with their case, so BAD_CREDENTIALS gets the general sentence just as the
    // unlisted email_taken does. In the control character row the line feed and the bell each
    // become a question mark, giving a?b?c, while the two bytes of é stay whole.
    expectInFreshProcess ("fr", {
                                    { "network",            "Pas de connexion au serveur. Réessaie dans un instant."                                      },
                                    { "bad_credentials",    "E-mail ou mot de passe incorrect."                                                           },
                                    { "email_not_verified", "Confirme d'abord ton e-mail (lien reçu à l'inscription)."                                    },
                                    { "rate_limited",       "Trop de tentatives. Patiente quelques minutes."                                              },
                                    { "invalid_request",    "Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe)."        },
                                    { "unauthorized",       "Session expirée. Reconnecte-toi."                                                            },
                                    { "email_taken",        "Une erreur est survenue (email_taken)."                                                      },
                                    { "BAD_CREDENTIALS",    "Une erreur est survenue (BAD_CREDENTIALS)."                                                  },
                                    { "",                   "Une erreur est survenue ()."                                                                 },
                                    // The server's text in the status line: one short line, no control characters.
                                    { "a\nb\ac",            "Une erreur est survenue (a?b?c)."                                                            },
                                    { "r\xc3\xa9seau",      "Une erreur est survenue (r\xc3\xa9seau)."                                                    },
                                    { longCode.c_str(),     "Une erreur est survenue (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx)." },
    });
}

TEST (ErrorMessagesTest, EnglishTexts)
{
    expectInFreshProcess ("en", {
                                    { "network",            "Cannot reach the server. Try again in a moment."                               },
                                    { "bad_credentials",    "Wrong e-mail or password."                                                     },
                                    { "email_not_verified", "Confirm your e-mail first (link sent at sign-up)."                             },
                                    { "rate_limited",       "Too many attempts. Please wait a few minutes."                                 },
                                    { "invalid_request",    "Invalid data. Check the e-mail (and at least 10 characters for the password)." },
                                    { "unauthorized",       "Session expired. Sign in again."                                               },
                                    { "BAD_CREDENTIALS",    "An error occurred (BAD_CREDENTIALS)."                                          },
                                    { "",                   "An error occurred ()."                                                         },
    });
}

TEST (ErrorMessagesTest, GermanFallbackKeepsTheCodeUntranslated)
{
    // A tag with a region must still reach the German texts, and the code goes into the sentence
    // as it is.
    expectInFreshProcess ("de-AT", {
                                       { "invalid_token", "Ein Fehler ist aufgetreten (invalid_token)." },
                                       { "",              "Ein Fehler ist aufgetreten ()."              },
    });
}

} // namespace pellory
