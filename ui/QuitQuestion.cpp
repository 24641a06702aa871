/*
 * Draws a veil and a centred box over the parent, with one button to quit and one to stay. ask()
 * fits, shows and raises it; a click then calls onQuit or onStay. Nothing here hides the component
 * again, so that is left to its owner.
 */
#include "ui/QuitQuestion.h"
#include "text/Translate.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
QuitQuestion::QuitQuestion()
    : quitButton (TRANS ("Quitter")), stayButton (TRANS ("Rester"))
{
    // Staying is the answer that loses nothing: it is the light one, and has the focus.
    stayButton.getProperties().set ("primary", true);
    quitButton.onClick = [this] {
        if (onQuit)
            onQuit();
    };
    stayButton.onClick = [this] {
        if (onStay)
            onStay();
    };

    for (auto* b : { &quitButton, &stayButton })
    {
        // A click leaves the focus where it was.
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    setInterceptsMouseClicks (true, true);
}

void QuitQuestion::ask()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    setVisible (true);
    // false raises it without taking the focus, which goes to the button below.
    toFront (false);

    // Off screen (a window not yet shown) nothing can hold the focus.
    if (stayButton.isShowing())
        stayButton.grabKeyboardFocus();
}

juce::Rectangle<int> QuitQuestion::boxBounds() const
{
    return getLocalBounds().withSizeKeepingCentre (boxWidth, boxHeight);
}

void QuitQuestion::resized()
{
    // With the box at 0, 0, the buttons start at y 102, "Rester" at x 284 and "Quitter" at x 144,
    // clear of the text, which ends at y 84.
    const auto box = boxBounds();
    const auto y = box.getBottom() - 28 - 34;
    stayButton.setBounds (box.getRight() - 28 - 128, y, 128, 34);
    quitButton.setBounds (stayButton.getX() - 12 - 128, y, 128, 34);
}

void QuitQuestion::paint (juce::Graphics& g)
{
    g.fillAll (Palette::window.withAlpha (0.72f));

    const auto box = boxBounds().toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (box, 12.0f);
    g.setColour (Palette::line);
    // Half a pixel in, the 1 px outline stays inside the box.
    g.drawRoundedRectangle (box.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (Palette::text);
    g.setFont (uiFont (13.0f, true));
    g.drawFittedText (TRANS ("Une installation est en cours. Quitter quand même ?"),
                      boxBounds().reduced (28, 0).withTrimmedTop (28).withHeight (56),
                      juce::Justification::topLeft, 2, 1.0f);
}

} // namespace pellory
