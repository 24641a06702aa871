#pragma once

#include "controller/HubState.h"
#include "ui/HubActions.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace pellory
{
/** One screen of the window: it draws the HubState it is given and acts through HubActions.
    It covers the whole window, over the frame's painting, and lets clicks on its own empty
    parts through to the frame (the title strip drags the window). */
class Screen : public juce::Component
{
public:
    explicit Screen (HubActions& a) : actions (a) { setInterceptsMouseClicks (false, true); }

    /** Draws this state; called at every change, signed in or out. */
    virtual void setState (std::shared_ptr<const HubState> newState) = 0;

    /** The controls that take keyboard focus now, in Tab order. */
    virtual std::vector<juce::Component*> focusOrder() = 0;

    /** Where the focus goes when nothing of the window has it (null: the first of the order). */
    virtual juce::Component* preferredFocus() = 0;

    /** The control Tab (1) or Shift+Tab (-1) moves to from this one; wraps. */
    virtual juce::Component* stepFocus (juce::Component* current, int direction);

    /** Keys the screen answers wherever the focus is in the window. */
    virtual bool handleKey (const juce::KeyPress&) { return false; }

    /** The focus moved to this component of the window. */
    virtual void focusMoved (juce::Component&) {}

    /** Asks the window to put the focus somewhere useful (after a control went away). */
    std::function<void()> onFocusNeeded;

    /** Whether a control can take the focus now. */
    static bool takesFocusNow (juce::Component* c)
    {
        return c != nullptr && c->isShowing() && c->isEnabled() && c->getWantsKeyboardFocus();
    }

    /** Drops the controls that cannot take the focus now. */
    static std::vector<juce::Component*> focusableOnly (std::vector<juce::Component*> all);

protected:
    void focusNeeded()
    {
        if (onFocusNeeded) onFocusNeeded();
    }

    HubActions& actions;
    std::shared_ptr<const HubState> state = std::make_shared<HubState>();
};

} // namespace pellory
