/*
 * Holds back a quit while jobs run: the question shows instead, and its answer either ends the
 * application or returns the keyboard focus.
 */
#include "ui/MainComponent.h"

namespace pellory
{
void MainComponent::setUpQuitQuestion()
{
    onQuitConfirmed = [] { juce::JUCEApplicationBase::quit(); };
    quitQuestion.onQuit = [this] {
        // Read when the answer comes, so a callback assigned after this setup still takes effect.
        if (onQuitConfirmed)
            onQuitConfirmed();
    };
    quitQuestion.onStay = [this] { dismissQuitQuestion(); };
    addChildComponent (quitQuestion);
}

bool MainComponent::mayQuitNow()
{
    if (! controller.hasRunningJobs())
        return true;

    // A second close request while the question shows leaves it as it is.
    if (! quitQuestion.isVisible())
    {
        focusBeforeQuestion = getCurrentlyFocusedComponent();
        quitQuestion.ask();
    }

    return false;
}

void MainComponent::dismissQuitQuestion()
{
    quitQuestion.setVisible (false);

    // The remembered control may have been deleted (null here) or hidden while the question
    // showed; neither can take the focus back.
    if (auto* before = focusBeforeQuestion.getComponent(); before != nullptr && before->isShowing())
        before->grabKeyboardFocus();

    focusBeforeQuestion = nullptr;
    ensureFocus();
}

} // namespace pellory
