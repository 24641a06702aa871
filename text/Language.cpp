#include "text/Language.h"
#include "text/UiStrings.h"

namespace pellory
{
juce::String languageCodeFrom (const std::optional<juce::String>& variable, const juce::String& systemLanguage)
{
    // An empty "QVZ_LANG" is a choice of its own, not a fall-back to the system language.
    const auto& code = variable ? *variable : systemLanguage;
    return code.toLowerCase().substring (0, 2);
}

namespace
{
    // Through JUCE, which reads the process's own environment on every platform (on Windows in
    // UTF-16, where the C library's copy is ANSI and blind to later changes). Only a missing
    // variable gives back both of two different fall-backs.
    std::optional<juce::String> environmentVariable (const juce::String& name)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, "0");

        if (value == "0" && juce::SystemStats::getEnvironmentVariable (name, "1") == "1")
            return std::nullopt;

        return value;
    }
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

        const auto name = (*value)->upToFirstOccurrenceOf ("_", false, false)
                                   .upToFirstOccurrenceOf (".", false, false)
                                   .upToFirstOccurrenceOf ("@", false, false);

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
    const auto code = languageFromPosixLocale (environmentVariable ("LC_ALL"),
                                               environmentVariable ("LC_MESSAGES"),
                                               environmentVariable ("LANG"));
   #else
    const auto code = juce::SystemStats::getUserLanguage();
   #endif
    return code.isNotEmpty() ? code : juce::String ("en");
}

juce::String requestLanguageCode()
{
    return languageCodeFrom (environmentVariable ("QVZ_LANG"), systemLanguageCode());
}

int languageColumnForCode (const juce::String& rawCode)
{
    if (rawCode == "fr") return 0;
    if (rawCode == "es") return 2;
    if (rawCode == "de") return 3;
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

    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
}

} // namespace pellory
