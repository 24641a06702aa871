#include "server/PathSegment.h"

namespace pellory
{
juce::String percentEncodePathSegment (const juce::String& text)
{
    const bool onlyDots = text.isNotEmpty() && text.containsOnly (".");
    juce::String encoded;
    const auto utf8 = text.toUTF8();

    for (auto* p = utf8.getAddress(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;
        const bool plain = ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~'
                            || byte == '.')
                           && ! onlyDots;

        encoded << (plain ? juce::String::charToString ((juce::juce_wchar) byte)
                          : "%" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase());
    }

    return encoded;
}

} // namespace pellory
