/*
 * Checks how the interface language is chosen and how its translations are installed. A code comes
 * from the QVZ_LANG variable or else from the system, the code picks a column of the string table,
 * and that column is turned into the text from which JUCE's mappings are built. The tests take
 * these steps one by one, then together through setUpLanguage. The current mappings belong to the
 * whole process, so a test that installs some has to remove them before it ends.
 */
#include "text/Language.h"
#include "text/Translate.h"
#include "text/UiStrings.h"
#include "support/Sandbox.h"
#include "support/Utf8.h"

namespace pellory
{
namespace
{
/** Installs a column's mappings for one test and removes them afterwards. */
struct ScopedMappings
{
    // Column 0 is French, whose texts are the keys themselves, so it needs no mappings. The false
    // makes key lookup case-sensitive, which the test of "tous" below depends on.
    explicit ScopedMappings (int column)
    {
        if (column != 0)
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
    }

    ~ScopedMappings() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

} // namespace

using LanguageEnvironment = SandboxTest;

TEST (Language, CodeAndColumnFromVariableAndSystem)
{
    struct Case
    {
        const char* name;
        std::optional<juce::String> variable;
        const char* system;
        const char* code;
        int column;
    };
    // A variable that is set decides alone, even when empty; the system language counts only when
    // the variable is unset. Case and region are dropped, so "es-MX" becomes "es". Codes other
    // than fr, es and de, the empty one included, lead to column 1, English.
    const Case cases[] = {
        { "capital FR",               juce::String ("FR"),    "en", "fr", 0 },
        { "Spanish with region",      juce::String ("es-MX"), "fr", "es", 2 },
        { "German with region",       juce::String ("de_AT"), "fr", "de", 3 },
        { "Italian",                  juce::String ("it"),    "de", "it", 1 },
        { "one letter",               juce::String ("x"),     "de", "x",  1 },
        { "set but empty",            juce::String(),         "de", "",   1 },
        { "unset, French system",     std::nullopt,           "fr", "fr", 0 },
        { "unset, Spanish system",    std::nullopt,           "es", "es", 2 },
        { "unset, German system",     std::nullopt,           "de", "de", 3 },
        { "unset, English system",    std::nullopt,           "en", "en", 1 },
        { "unset, Portuguese system", std::nullopt,           "pt", "pt", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto code = languageCodeFrom (c.variable, c.system);
        EXPECT_EQ (code, c.code);
        EXPECT_EQ (languageColumnForCode (code), c.column);
    }
}

TEST_F (LanguageEnvironment, RequestCodeReadsTheVariableEvenWhenEmpty)
{
    sandbox.setEnv ("QVZ_LANG", juce::String ("DE-at"));
    EXPECT_EQ (requestLanguageCode(), "de");

    // An empty String is a variable set to nothing, unlike std::nullopt, which stands for unset.
    // The result must be the empty code and not the system's language.
    sandbox.setEnv ("QVZ_LANG", juce::String());
    EXPECT_EQ (requestLanguageCode(), "");
}

TEST (Language, PosixLocaleGivesItsLanguage)
{
    using V = std::optional<juce::String>;
    struct Case
    {
        const char* name;
        V lcAll, lcMessages, lang;
        const char* code;
    };
    // The first value that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG.
    // Its language is what stands before the region, charset or modifier. C and POSIX name no
    // language and give an empty code, yet they still count as set: LC_ALL=C hides a German LANG.
    const Case cases[] = {
        { "German desktop",               {},                           {},                           juce::String ("de_DE.UTF-8"),       "de" },
        { "Spanish with euro modifier",   {},                           {},                           juce::String ("es_ES@euro"),        "es" },
        { "Austrian German, no charset",  {},                           {},                           juce::String ("de_AT"),             "de" },
        { "American English",             {},                           {},                           juce::String ("en_US.UTF-8"),       "en" },
        { "French Canada",                {},                           {},                           juce::String ("fr_CA.utf8"),        "fr" },
        { "bare code",                    {},                           {},                           juce::String ("es"),                "es" },
        { "Serbian Latin",                {},                           {},                           juce::String ("sr_RS.UTF-8@latin"), "sr" },
        { "C",                            {},                           {},                           juce::String ("C"),                 ""   },
        { "C with charset",               {},                           {},                           juce::String ("C.UTF-8"),           ""   },
        { "POSIX",                        {},                           {},                           juce::String ("POSIX"),             ""   },
        { "nothing set",                  {},                           {},                           {},                                 ""   },
        { "LC_ALL wins",                  juce::String ("es_ES.UTF-8"), juce::String ("fr_FR.UTF-8"), juce::String ("de_DE.UTF-8"),       "es" },
        { "LC_MESSAGES before LANG",      {},                           juce::String ("fr_FR.UTF-8"), juce::String ("de_DE.UTF-8"),       "fr" },
        { "empty LC_ALL counts as unset", juce::String(),               {},                           juce::String ("de_DE.UTF-8"),       "de" },
        { "LC_ALL=C overrides LANG",      juce::String ("C"),           {},                           juce::String ("de_DE.UTF-8"),       ""   },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (languageFromPosixLocale (c.lcAll, c.lcMessages, c.lang), c.code);
    }
}

TEST_F (LanguageEnvironment, SystemLanguageOnLinuxComesFromTheLocale)
{
#if JUCE_LINUX || JUCE_BSD
    struct Case
    {
        const char* lang;
        const char* request;
        int column;
    };
    // The last row shows the fallback: the C locale names no language, and the request code then
    // becomes "en" rather than staying empty.
    const Case cases[] = {
        { "de_DE.UTF-8", "de", 3 },
        { "es_ES.UTF-8", "es", 2 },
        { "fr_FR.UTF-8", "fr", 0 },
        { "en_GB.UTF-8", "en", 1 },
        { "C.UTF-8",     "en", 1 },
    };

    // Both take precedence over LANG, so a value inherited from the machine running the tests
    // would hide the one set in the loop.
    sandbox.setEnv ("LC_ALL", std::nullopt);
    sandbox.setEnv ("LC_MESSAGES", std::nullopt);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lang);
        sandbox.setEnv ("LANG", juce::String (c.lang));
        EXPECT_EQ (requestLanguageCode(), c.request);
        EXPECT_EQ (languageColumnForCode (requestLanguageCode()), c.column);
    }

    // The whole path once, from the variable to a translated text. EXPECT_EQ lets the test go on
    // after a failure, so the mappings are removed in either case.
    sandbox.setEnv ("LANG", juce::String ("de_DE.UTF-8"));
    setUpLanguage();
    EXPECT_EQ (TRANS ("Tous"), "Alle");
    juce::LocalisedStrings::setCurrentMappings (nullptr);
#else
    GTEST_SKIP() << "the POSIX locale is read on Linux only";
#endif
}

TEST (Language, TableHasDistinctCompleteRowsAfterTheFirstSeventyTwo)
{
    // Stops the test here if the table is too short for the check of the 72nd key at the end.
    ASSERT_GE (uiStringCount, 72u);
    juce::StringArray keys;

    for (std::size_t i = 0; i < uiStringCount; ++i)
    {
        const auto& row = uiStrings[i];
        SCOPED_TRACE (utf8 (row.french));

        // The loop starts at row 0, so the first 72 rows must be complete and distinct as well. A
        // quote inside a cell would end its quoted text early when the translation text is read
        // back.
        for (const char* cell : { row.french, row.english, row.spanish, row.german })
        {
            const auto text = utf8 (cell);
            EXPECT_FALSE (text.isEmpty());
            EXPECT_FALSE (text.containsAnyOf ("\"\\\n")) << "the translation text is built without escaping";
        }

        EXPECT_FALSE (keys.contains (utf8 (row.french))) << "duplicate key";
        keys.add (utf8 (row.french));
    }

    // Pins the first and the 72nd key, so a row inserted, removed or moved among them shows up
    // here.
    EXPECT_EQ (keys[0], utf8 (" » (droits insuffisants ?)."));
    EXPECT_EQ (keys[71], utf8 ("Vérification"));
}

TEST (Language, TranslationTextIsOneQuotedLinePerRow)
{
    const auto text = buildTranslationText (1);
    // The closing newline is trimmed first, as it would otherwise add an empty line to the count;
    // the last check makes sure that it was there. Spaces at the edge of a cell survive, because
    // they lie inside the quotes.
    auto lines = juce::StringArray::fromLines (text.trimEnd());

    ASSERT_EQ (lines.size(), (int) uiStringCount);
    EXPECT_EQ (lines[2], utf8 ("\" » dans \" = \"” in \""));
    EXPECT_TRUE (text.endsWithChar ('\n'));
}

TEST (Language, EnglishTranslatesRowsAndLeavesOthersFrench)
{
    ScopedMappings english (1);

    // Leading and trailing spaces belong to the key, as in " » dans ", because such rows are
    // pieces of a sentence joined around a name.
    EXPECT_EQ (TRANS ("Tous"), "All");
    EXPECT_EQ (TRANS ("Extraction"), "Extracting");
    EXPECT_EQ (TRANS (utf8 (" → v")), utf8 (" → v")) << "a text without a row stays as written";
    EXPECT_EQ (TRANS (utf8 (" » dans ")), utf8 ("” in "));
    EXPECT_EQ (TRANS ("tous"), "tous") << "keys are case-sensitive";
    EXPECT_EQ (TRANS (utf8 ("Connexion…")), utf8 ("Signing in…"));
}

TEST (Language, SpanishAndGermanUseTheirOwnQuotes)
{
    {
        // Each language has its own block, so the Spanish mappings are removed before the German
        // ones are installed.
        ScopedMappings spanish (2);
        EXPECT_EQ (TRANS (utf8 ("Impossible de supprimer « ")), utf8 ("No se puede eliminar «"));
        EXPECT_EQ (TRANS ("Tous"), "Todos");
    }
    {
        ScopedMappings german (3);
        EXPECT_EQ (TRANS (utf8 (" ».")), utf8 ("“."));
        EXPECT_EQ (TRANS ("Tous"), "Alle");
    }
}

TEST_F (LanguageEnvironment, FrenchInstallsNothing)
{
    sandbox.setEnv ("QVZ_LANG", juce::String ("fr"));
    // Starts from no mappings, so that the null check below cannot fail over something an earlier
    // test left behind.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    setUpLanguage();

    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);

    // Without mappings each key must come back unchanged, accents and edge spaces included.
    for (std::size_t i = 0; i < uiStringCount; ++i)
        EXPECT_EQ (TRANS (utf8 (uiStrings[i].french)), utf8 (uiStrings[i].french));
}

TEST_F (LanguageEnvironment, SetUpInstallsTheChosenColumn)
{
    sandbox.setEnv ("QVZ_LANG", juce::String ("de"));
    setUpLanguage();
    EXPECT_EQ (TRANS ("Boutique"), "Shop");
    EXPECT_EQ (TRANS (utf8 ("Mises à jour")), "Updates");
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (Language, TransReadsLiteralsAsUtf8)
{
    ScopedMappings english (1);
    EXPECT_EQ (TRANS ("Préparation"), "Preparing");
    EXPECT_EQ (TRANS ("Extraction"), "Extracting");

    // The scoped object is still alive and clears the mappings a second time at the end, which
    // does no harm. The length shows that the bytes were decoded: "Préparation" has 11 characters
    // but 12 bytes in UTF-8, as é takes two.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    EXPECT_EQ (TRANS ("Préparation"), juce::String::fromUTF8 ("Préparation"));
    EXPECT_EQ (TRANS ("Préparation").length(), 11);
}

} // namespace pellory
