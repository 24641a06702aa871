#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace pellory
{
/** The question asked when the window is closed while a job runs: a veil over the whole
    window and a box with "Quitter" and "Rester". It takes every click while shown; Escape and
    Tab are the main component's (Escape stays). */
class QuitQuestion : public juce::Component
{
public:
    QuitQuestion();

    /** Shows it over the whole parent and puts the focus on "Rester". */
    void ask();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The box the question is drawn in, centred in the component. */
    juce::Rectangle<int> boxBounds() const;

    juce::TextButton quitButton, stayButton;
    std::function<void()> onQuit, onStay;

    static constexpr int boxWidth = 440, boxHeight = 164;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitQuestion)
};

} // namespace pellory
