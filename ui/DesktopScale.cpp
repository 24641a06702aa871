// The X headers and JUCE's X11 helpers, for the resources and work area JUCE does not read.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define PELLORY_X11 1
#else
#define PELLORY_X11 0
#endif

#include "ui/DesktopScale.h"
#include <cmath>
#include <cstring>

namespace pellory
{
namespace
{
#if PELLORY_X11
::Display* xDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

/** "Xft.dpi" of the root window's resources (what `xrdb -merge` sets), 0 without one. */
double resourceDpi (::Display* display)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto root = juce::X11Symbols::getInstance()->xRootWindow (display, 0);

    // At most 64 KiB of resources: the length counts 32-bit units.
    const juce::XWindowSystemUtilities::GetXProperty prop (display, root, XA_RESOURCE_MANAGER, 0, 16384, false, XA_STRING);

    if (! prop.success || prop.data == nullptr || prop.actualFormat != 8)
        return 0.0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (prop.data), (int) prop.numItems);

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.trimStart().startsWith ("Xft.dpi:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

    return 0.0;
}

/** The desktop's work area (without panels and docks), in physical pixels; empty without one. */
juce::Rectangle<int> netWorkArea (::Display* display)
{
    const auto atom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WORKAREA");

    if (atom == None)
        return {};

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto root = juce::X11Symbols::getInstance()->xRootWindow (display, 0);
    const juce::XWindowSystemUtilities::GetXProperty prop (display, root, atom, 0, 4, false, XA_CARDINAL);

    if (! prop.success || prop.data == nullptr || prop.actualFormat != 32 || prop.numItems < 4)
        return {};

    long values[4] = {};
    std::memcpy (values, prop.data, sizeof (values)); // format 32 arrives as longs
    return { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
}
#endif
} // namespace

DesktopScaleHints readDesktopScaleHints()
{
    DesktopScaleHints hints;
    hints.gdkScale = juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}).getDoubleValue();

#if PELLORY_X11
    if (auto* display = xDisplay())
    {
        hints.xftDpi = resourceDpi (display);
        bool desktopFactorSet = false;

        if (auto* settings = juce::XWindowSystem::getInstance()->getXSettings())
        {
            const auto dpi = settings->getSetting ("Xft/DPI");

            if (hints.xftDpi <= 0.0 && dpi.isValid() && dpi.integerValue > 0)
                hints.xftDpi = dpi.integerValue / 1024.0;

            const auto factor = settings->getSetting (juce::XWindowSystem::getWindowScalingFactorSettingName());
            desktopFactorSet = factor.isValid() && factor.integerValue > 0;
        }

        // As JUCE does where a window manager announces a work area; it skips it elsewhere.
        if (! desktopFactorSet)
            if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                hints.monitorScale = std::round (primary->dpi / 96.0);
    }
#endif

    return hints;
}

double chooseWindowScale (const DesktopScaleHints& hints, juce::Rectangle<int> physicalWorkArea, juce::Point<int> contentSize)
{
    const auto wanted = juce::jmax (hints.platform, hints.xftDpi / 96.0, hints.gdkScale, hints.monitorScale);
    auto scale = wanted > 0.0 ? wanted : 1.0;

    if (! physicalWorkArea.isEmpty() && contentSize.x > 0 && contentSize.y > 0)
    {
        const auto fits = juce::jmin ((double) physicalWorkArea.getWidth() / contentSize.x,
                                      (double) physicalWorkArea.getHeight() / contentSize.y);
        // A thousandth under, so that rounding never makes the window a pixel too large.
        scale = juce::jmin (scale, std::floor (fits * 1000.0) / 1000.0);
    }

    return juce::jmax (0.1, scale);
}

juce::Rectangle<int> scaleAndPlaceWindow (juce::Point<int> contentSize)
{
    auto& desktop = juce::Desktop::getInstance();
    const juce::Rectangle<int> unplaced (contentSize.x, contentSize.y);
    const auto* display = desktop.getDisplays().getPrimaryDisplay();

    if (display == nullptr || display->scale <= 0.0)
        return unplaced;

    auto hints = readDesktopScaleHints();
    hints.platform = display->scale / desktop.getGlobalScaleFactor();
    auto physical = desktop.getDisplays().logicalToPhysical (display->userArea, display);

#if PELLORY_X11
    // JUCE gives the whole screen as the user area on X11; the window manager knows the panels.
    if (auto* x = xDisplay())
        if (const auto work = netWorkArea (x).getIntersection (physical); ! work.isEmpty())
            physical = work;
#endif

    const auto total = chooseWindowScale (hints, physical, contentSize);
    desktop.setGlobalScaleFactor ((float) (total / hints.platform));

    // Back from physical pixels to the window's units, rounded inwards.
    display = desktop.getDisplays().getPrimaryDisplay();
    const auto origin = display->topLeftPhysical.toDouble();
    const auto units = (physical.toDouble() - origin) / display->scale + display->totalArea.getTopLeft().toDouble();
    const auto left = (int) std::ceil (units.getX()), top = (int) std::ceil (units.getY());
    const auto area = juce::Rectangle<int>::leftTopRightBottom (left, top, (int) std::floor (units.getRight()),
                                                                (int) std::floor (units.getBottom()));
    return unplaced.withCentre (area.getCentre()).constrainedWithin (area);
}

} // namespace pellory
