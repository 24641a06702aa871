#pragma once

#include "controller/Controller.h"
#include "support/HubSettings.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory
{
/** Left-most and right-most columns holding any ink, or {-1, -1}. */
inline juce::Range<int> inkedColumns (const juce::Image& image)
{
    int first = -1, last = -1;

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                if (first < 0)
                    first = x;

                last = x;
                break;
            }

    return { first, last };
}

/** Paints a component (and its children) into an opaque image. */
inline juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** A synthetic mouse event at a position in a component. */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<int> pos, bool dragged = false)
{
    const auto p = pos.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p,
                             juce::Time::getCurrentTime(), 1, dragged);
}

/** The brightest pixel of an area, for "something is drawn there" checks. */
inline float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    float best = 0.0f;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());

    return best;
}

/** The WCAG 2 contrast ratio of two colours (1 to 21), from their relative luminance. */
inline double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c) {
        const auto channel = [] (juce::uint8 v) {
            const auto s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

} // namespace pellory
