#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory
{
/** What the desktop asks the hub's scale to be, each 0 when it says nothing. */
struct DesktopScaleHints
{
    double platform = 1.0; // JUCE's own for the display: GNOME's factor, a Windows monitor's DPI
    double xftDpi = 0.0; // Xft.dpi of the X resources, else Xft/DPI of the X settings
    double gdkScale = 0.0; // GDK_SCALE
    double monitorScale = 0.0; // the monitor's DPI / 96, rounded, where no desktop factor is set
};

/** Reads the hints of the primary display besides JUCE's own scale (X11 only; elsewhere none). */
DesktopScaleHints readDesktopScaleHints();

/** Physical pixels per unit for a window with this content: the largest scale the desktop asks
    for, made smaller when the content would not fit in the work area (in physical pixels). */
double chooseWindowScale (const DesktopScaleHints& hints, juce::Rectangle<int> physicalWorkArea, juce::Point<int> contentSize);

/** Sets JUCE's global scale so that a window of this size fits the primary display's work area
    at the desktop's scale, and gives the bounds that place it wholly inside that area. */
juce::Rectangle<int> scaleAndPlaceWindow (juce::Point<int> contentSize);

} // namespace pellory
