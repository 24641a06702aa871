/*
 * Picks the interface language and hands JUCE its translations. The code comes from QVZ_LANG or,
 * when that is unset, from the system; languageColumnForCode() maps it to a column of the string
 * table, and buildTranslationText() writes that column out in the text form juce::LocalisedStrings
 * parses. The French texts in the code are the keys, so French itself installs nothing.
 */
#include "text/Language.h"
#include "text/UiStrings.h"
#include "model/OutsideText.h"

namespace pellory
{
juce::String languageCodeFrom (const std::optional<juce::String>& variable, const juce::String& systemLanguage)
{
    // An empty "QVZ_LANG" is a choice of its own, not a fall-back to the system language.
    const auto& code = variable ? *variable : systemLanguage;
    // Two letters are enough to choose a column: "fr-CA" and "FR" both give "fr".
    return code.toLowerCase().substring (0, 2);
}

juce::String languageFromPosixLocale (const std::optional<juce::String>& lcAll,
                                      const std::optional<juce::String>& lcMessages,
                                      const std::optional<juce::String>& lang)
{
    // As the C library decides: the first of the three that is set and not empty wins.
    for (const auto* value : { &lcAll, &lcMessages, &lang })
    {
        if (! value->has_value() || (*value)->isEmpty())
            continue;

        // A cut whose separator is absent keeps the whole text, so "C.UTF-8" becomes "C" and is
        // caught by the test below.
        const auto name = (*value)->upToFirstOccurrenceOf ("_", false, false).upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);

        // A C locale ends the search instead of trying the next variable; systemLanguageCode()
        // then turns the empty answer into "en".
        if (name == "C" || name == "POSIX")
            return {};

        return name.toLowerCase();
    }

    return {};
}

juce::String systemLanguageCode()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE gives the language's English name here ("German"), not its code.
    const auto code = languageFromPosixLocale (environmentText ("LC_ALL"),
                                               environmentText ("LC_MESSAGES"),
                                               environmentText ("LANG"));
#else
    const auto code = juce::SystemStats::getUserLanguage();
#endif
    return code.isNotEmpty() ? code : juce::String ("en");
}

juce::String requestLanguageCode()
{
    return languageCodeFrom (environmentText ("QVZ_LANG"), systemLanguageCode());
}

int languageColumnForCode (const juce::String& rawCode)
{
    if (rawCode == "fr") return 0;
    if (rawCode == "es") return 2;
    if (rawCode == "de") return 3;
    // English serves every code without a column of its own, an empty one included.
    return 1;
}

juce::String buildTranslationText (int column)
{
    juce::String text;

    for (std::size_t i = 0; i < uiStringCount; ++i)
    {
        const auto& row = uiStrings[i];
        const char* translation = column == 2 ? row.spanish : column == 3 ? row.german
                                                                          : row.english;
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

    // JUCE takes ownership of this object; false makes the lookup of keys case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
}

} // namespace pellory
