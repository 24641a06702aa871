#include "ui/UiFont.h"

namespace pellory
{
juce::Font uiFont (float size, bool bold)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions().withHeight (size * 1.2f).withStyle (bold ? "Bold" : "Regular"));
#else
    return juce::Font (size * 1.2f, bold ? juce::Font::bold : juce::Font::plain);
#endif
}

} // namespace pellory
