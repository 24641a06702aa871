#include "text/UiStrings.h"
#include "support/BuildPaths.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <regex>
#include <set>

namespace pellory
{
// The string table and the code must agree letter for letter: a text that is renamed in the code
// would otherwise silently lose its translation.
namespace
{
std::set<std::string> textsPassedToTrans()
{
    std::set<std::string> texts;
    const std::regex trans (R"re(TRANS \("((?:[^"\\]|\\.)*)"\))re");
    const juce::File root (PELLORY_SOURCE_DIR);

    for (auto folder : { "app", "cli", "server", "controller", "installer", "ui", "text", "model" })
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*.cpp;*.h"))
        {
            const auto content = file.loadFileAsString().toStdString();

            for (std::sregex_iterator it (content.begin(), content.end(), trans), end; it != end; ++it)
                texts.insert ((*it)[1].str());
        }

    return texts;
}

// Rows that no screen shows, and translated texts that deliberately have no row.
const std::set<std::string> rowsWithoutUse { "Bibliothèque" };
const std::set<std::string> textsWithoutRow { "—", " → v" };
} // namespace

TEST (StringTable, EveryKeyIsATextTheCodeTranslates)
{
    const auto used = textsPassedToTrans();
    ASSERT_GT (used.size(), 50u) << "the source scan found the code";

    for (std::size_t i = 0; i < uiStringCount; ++i)
    {
        const std::string key (uiStrings[i].french);

        if (rowsWithoutUse.count (key) == 0)
        {
            EXPECT_EQ (used.count (key), 1u) << "no TRANS of the key \"" << key << "\"";
        }
    }
}

TEST (StringTable, EveryTranslatedTextHasARow)
{
    std::set<std::string> keys;

    for (std::size_t i = 0; i < uiStringCount; ++i)
        keys.insert (uiStrings[i].french);

    for (const auto& text : textsPassedToTrans())
        if (textsWithoutRow.count (text) == 0)
        {
            EXPECT_EQ (keys.count (text), 1u) << "\"" << text << "\" is translated but has no row";
        }
}

} // namespace pellory
