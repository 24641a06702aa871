#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** Chooses the interface language from "QVZ_LANG" or the system and installs its
    translations. Runs once, before any window exists. */
void setUpLanguage();

/** The raw two-letter code sent to the server ("lang" and the catalogue query):
    "QVZ_LANG" if set (even empty), else the system language; lower-cased, first two letters. */
juce::String requestLanguageCode();

/** The same rule with its inputs given: an unset variable is nullopt. */
juce::String languageCodeFrom (const std::optional<juce::String>& variable, const juce::String& systemLanguage);

/** The language of a POSIX locale: LC_ALL, else LC_MESSAGES, else LANG (unset or empty ones
    are skipped); "de_DE.UTF-8" gives "de", "C" and "POSIX" give nothing. */
juce::String languageFromPosixLocale (const std::optional<juce::String>& lcAll,
                                      const std::optional<juce::String>& lcMessages,
                                      const std::optional<juce::String>& lang);

/** The system's language as a lower-case ISO 639 code: the POSIX locale on Linux, JUCE's
    answer elsewhere; "en" when the system gives none. */
juce::String systemLanguageCode();

/** The column chosen for a code: 0 French (no table), 1 English, 2 Spanish, 3 German. */
int languageColumnForCode (const juce::String& rawCode);

/** The translation text handed to juce::LocalisedStrings for a column (1 to 3). */
juce::String buildTranslationText (int column);

} // namespace pellory
