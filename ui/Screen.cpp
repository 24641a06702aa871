/*
 * Filters a list of controls down to those that can take the focus, and steps through a screen's
 * Tab order in a ring.
 */
#include "ui/Screen.h"
#include <algorithm>

namespace pellory
{
std::vector<juce::Component*> Screen::focusableOnly (std::vector<juce::Component*> all)
{
    all.erase (std::remove_if (all.begin(), all.end(), [] (juce::Component* c) { return ! takesFocusNow (c); }),
               all.end());
    return all;
}

juce::Component* Screen::stepFocus (juce::Component* current, int direction)
{
    const auto order = focusOrder();

    if (order.empty())
        return nullptr;

    const auto n = (int) order.size();
    const auto it = std::find (order.begin(), order.end(), current);
    // Adding n keeps the sum from going negative: of 4 controls, -1 from the first gives (0 - 1 +
    // 4) % 4 = 3.
    return it == order.end() ? (direction > 0 ? order.front() : order.back())
                             : order[(size_t) (((int) (it - order.begin()) + direction + n) % n)];
}

} // namespace pellory
