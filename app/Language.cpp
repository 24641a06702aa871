/*
 * Turns a language code into JUCE's current text mappings. The code from QVZ_LANG or the system
 * picks a column of uiStrings, whose texts are paired with the French ones as keys. French
 * installs no mappings, so its texts show as they are.
 */
#include "Language.h"
#include "UiStrings.h"

juce::String languageCodeFrom (const std::optional<juce::String>& variable, const juce::String& systemLanguage)
{
    // An empty "QVZ_LANG" is a choice of its own, not a fall-back to the system language.
    const auto& code = variable ? *variable : systemLanguage;
    // "fr_FR" and "FR" both give "fr"; an empty value stays empty.
    return code.toLowerCase().substring (0, 2);
}

juce::String requestLanguageCode()
{
    const auto* env = std::getenv ("QVZ_LANG");
    return languageCodeFrom (env != nullptr ? std::optional<juce::String> (juce::String::fromUTF8 (env)) : std::nullopt,
                             juce::SystemStats::getUserLanguage());
}

int languageColumnForCode (const juce::String& rawCode)
{
    if (rawCode == "fr") return 0;
    if (rawCode == "es") return 2;
    if (rawCode == "de") return 3;
    // English also takes unknown and empty codes.
    return 1;
}

juce::String buildTranslationText (int column)
{
    juce::String text;

    for (std::size_t i = 0; i < uiStringCount; ++i)
    {
        const auto& row = uiStrings[i];
        const char* translation = column == 2 ? row.spanish : column == 3 ? row.german : row.english;
        text << "\"" << juce::String::fromUTF8 (row.french) << "\" = \""
             << juce::String::fromUTF8 (translation) << "\"\n";
    }

    return text;
}

void setUpLanguage()
{
    const auto column = languageColumnForCode (requestLanguageCode());

    if (column == 0)
        return;

    // JUCE takes ownership of the object; false keeps the keys case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
}
