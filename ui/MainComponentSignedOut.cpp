#include "MainComponent.h"
#include "Palette.h"
#include "UiFont.h"

// The signed-out screen: sign-in and sign-up forms, password reset, status line.

void MainComponent::setUpSignedOutScreen() {}
void MainComponent::setSignUpMode (bool b) { signUpMode = b; }
void MainComponent::submitForm() {}
void MainComponent::onAccountCreated() {}

void MainComponent::updateSignedOutVisibility (bool signedIn)
{
    emailEditor.setVisible (! signedIn);
    passwordEditor.setVisible (! signedIn);
    submitButton.setVisible (! signedIn);
    switchModeButton.setVisible (! signedIn);
}

void MainComponent::layOutSignedOutScreen() {}

void MainComponent::paintSignedOutScreen (juce::Graphics& g)
{
    g.setColour (Palette::text);
    g.setFont (uiFont (12.0f, true));
    g.drawText ("PELLORY", 16, 0, 200, 44, juce::Justification::centredLeft, true);
}
