#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory
{
/** A button of a product's card or panel. These are made anew whenever a product's actions
    change, in the same place as the ones they replace ("Installer" becomes "Annuler" under the
    pointer), so such a one ignores the mouse for a moment: the second click of a double click
    must not press what the first one made appear. The keyboard is never held back. */
class ActionButton : public juce::TextButton
{
public:
    /** inPlaceOfAnother: made where buttons of the same product just were; only then deaf. */
    ActionButton (const juce::String& label, bool inPlaceOfAnother);

    /** Whether a mouse press now would count. */
    bool takesClicks() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr juce::uint32 deafMs = 400;

private:
    const juce::uint32 madeAt = juce::Time::getMillisecondCounter();
    const bool deafAtFirst;
    bool pressIgnored = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionButton)
};

} // namespace pellory
