#include "model/Version.h"

namespace pellory
{
bool isNewerVersion (const juce::String& candidate, const juce::String& installed)
{
    const auto a = juce::StringArray::fromTokens (candidate, ".", "");
    const auto b = juce::StringArray::fromTokens (installed, ".", "");

    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? a[i].getIntValue() : 0;
        const auto y = i < b.size() ? b[i].getIntValue() : 0;

        if (x != y)
            return x > y;
    }

    return false;
}

} // namespace pellory
