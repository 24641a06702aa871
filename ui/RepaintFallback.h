#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory
{
/** Hands a window's pending repaints to the system at a steady rate.

    On Windows, JUCE 7.0.5 passes repaints to a window only when the display signals a vertical
    blank (through DXGI). Where that signal never comes (remote desktop sessions, some virtual
    machines, Wine), the window would never repaint after it first appeared. Elsewhere this
    does nothing. */
class RepaintFallback : private juce::Timer
{
public:
    explicit RepaintFallback (juce::Component& windowContent);
    ~RepaintFallback() override;

private:
    void timerCallback() override;

    juce::Component& content;

    JUCE_DECLARE_NON_COPYABLE (RepaintFallback)
};

} // namespace pellory
