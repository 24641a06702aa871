/*
 * Settles on a folder and creates it with its missing parents. Only a folder it named itself is
 * deleted at the end; a given one keeps its contents.
 */
#include "dev-api/WorkFolder.h"

namespace pellory
{
WorkFolder::WorkFolder (const juce::File& given)
{
    if (given != juce::File())
    {
        folder = given;
    }
    else
    {
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = temporary.getChildFile ("pellory-dev-api-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        removeAtEnd = true;
    }

    // A failure is not reported here but shows through exists().
    folder.createDirectory();
}

WorkFolder::~WorkFolder()
{
    if (removeAtEnd)
        folder.deleteRecursively (false);
}

} // namespace pellory
