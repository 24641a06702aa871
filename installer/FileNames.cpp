/*
 * Cleans a name character by character, then by its dots, measures names in the platform's own
 * units and words the refusal.
 */
#include "installer/FileNames.h"
#include "text/Translate.h"

namespace pellory
{
juce::String makeSingleFileName (const juce::String& text)
{
    juce::String name;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool unsafe = c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
        name += unsafe ? juce::juce_wchar ('_') : c;
    }

    // One pass can leave a new pair: "..." becomes "_..", then "__.", and the last dot goes below,
    // giving "___".
    while (name.contains (".."))
        name = name.replace ("..", "_.");

    // No dot at either end either, so that joined with "-" or ".part" no ".." appears.
    if (name.startsWithChar ('.'))
        name = "_" + name.substring (1);

    if (name.endsWithChar ('.'))
        name = name.dropLastCharacters (1) + "_";

    return name.isEmpty() ? juce::String ("_") : name;
}

bool isTooLongForAName (const juce::String& name)
{
#if JUCE_WINDOWS || JUCE_MAC
    // sizeInBytes counts the terminating zero, hence the minus one: "abc" takes 8 bytes, so 3
    // units.
    return name.toUTF16().sizeInBytes() / 2 - 1 > 255;
#else
    return name.getNumBytesAsUTF8() > 255;
#endif
}

juce::String nameTooLongText (const juce::String& name)
{
    return TRANS ("Nom trop long : « ") + name + TRANS (" ».");
}

} // namespace pellory
