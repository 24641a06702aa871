#include "ui/ActionButton.h"
#include <utility>

namespace pellory
{
ActionButton::ActionButton (const juce::String& label, bool inPlaceOfAnother)
    : juce::TextButton (label), deafAtFirst (inPlaceOfAnother)
{
    setMouseClickGrabsKeyboardFocus (false);
}

bool ActionButton::takesClicks() const noexcept
{
    return ! deafAtFirst || juce::Time::getMillisecondCounter() - madeAt >= deafMs;
}

void ActionButton::mouseDown (const juce::MouseEvent& e)
{
    // A press that starts too early is ignored to its release: it never becomes a click.
    pressIgnored = ! takesClicks();

    if (! pressIgnored)
        juce::TextButton::mouseDown (e);
}

void ActionButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressIgnored)
        juce::TextButton::mouseDrag (e);
}

void ActionButton::mouseUp (const juce::MouseEvent& e)
{
    if (! std::exchange (pressIgnored, false))
        juce::TextButton::mouseUp (e);
}

} // namespace pellory
