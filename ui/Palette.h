#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pellory
{
/** Every colour of the interface. Components never invent colours of their own.
    Every text colour reads at 4.5:1 or more on each background it is drawn on (window,
    sidebar, panel, field); the contrast test checks the pairs. */
namespace Palette
{
inline const juce::Colour window { 0xff0b0c0f };
inline const juce::Colour sidebar { 0xff090b10 };
inline const juce::Colour panel { 0xff15171d };
inline const juce::Colour field { 0xff1d2028 };
inline const juce::Colour line { 0xff252936 };
inline const juce::Colour text { 0xffeceff5 };
inline const juce::Colour textDim { 0xff9ea4b3 };
inline const juce::Colour textMuted { 0xff828aa1 };
inline const juce::Colour selection { 0xff4b5164 }; // behind selected text, never a text colour
inline const juce::Colour focusRing { 0xffeceff5 };
inline const juce::Colour focusRingInner { 0xff0b0c0f }; // inside the light band, for light fills
inline const juce::Colour ink { 0xff0b0c0f };
} // namespace Palette

} // namespace pellory
