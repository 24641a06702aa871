#include "ui/MainComponent.h"
#include "text/Translate.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
// The signed-out screen: sign-in and sign-up forms, password reset, status line.

namespace
{
constexpr int formWidth = 320;

void setUpEditor (juce::TextEditor& editor, const juce::String& placeholder, bool isPassword)
{
    editor.setFont (uiFont (11.0f, false));
    editor.setJustification (juce::Justification::centredLeft);

    // The placeholder is drawn at the indents and ignores the border, so the left inset is
    // an indent to keep typed text and placeholder in line.
    editor.setIndents (12, 0);
    editor.setBorder (juce::BorderSize<int> (0, 0, 0, 12));
    editor.setTextToShowWhenEmpty (placeholder, Palette::textMuted);

    if (isPassword)
        editor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
}

void setFormTexts (juce::TextButton& submit, juce::TextButton& switchMode, bool signUp)
{
    submit.setButtonText (signUp ? TRANS ("Créer mon compte") : TRANS ("Se connecter"));
    switchMode.setButtonText (signUp ? TRANS ("J'ai déjà un compte") : TRANS ("Créer un compte"));
}

/** Top of the status line. On the sign-up form the switch button covers the usual place
    (y 560 to 590), so the line moves below it there. */
int statusTop (bool signUp)
{
    return signUp ? 600 : 564;
}
} // namespace

void MainComponent::setUpSignedOutScreen()
{
    submitButton.getProperties().set ("primary", true);
    submitButton.onClick = [this] { submitForm(); };
    switchModeButton.onClick = [this] { setSignUpMode (! signUpMode); };
    forgotButton.onClick = [this] {
        if (fields != nullptr)
            controller.forgotPassword (fields->email.getText());
    };
}

void MainComponent::createFormFields()
{
    fields = std::make_unique<FormFields>();
    setUpEditor (fields->email, TRANS ("E-mail"), false);
    setUpEditor (fields->password, TRANS ("Mot de passe"), true);
    setUpEditor (fields->confirm, TRANS ("Confirmer le mot de passe"), true);

    fields->password.onReturnKey = [this] { submitForm(); };
    fields->confirm.onReturnKey = [this] { submitForm(); };
    fields->email.setText (keptEmail, false);

    addAndMakeVisible (fields->email);
    addAndMakeVisible (fields->password);
    addChildComponent (fields->confirm);
    layOutSignedOutScreen();
}

void MainComponent::dropFormFields()
{
    keptEmail = fields->email.getText();

    // reset() empties the member before the fields go: the focus leaving a field asks for the
    // tab order, which must not offer them on their way out.
    fields.reset();
}

void MainComponent::setSignUpMode (bool shouldShowSignUp)
{
    signUpMode = shouldShowSignUp;
    setFormTexts (submitButton, switchModeButton, signUpMode);
    controller.setStatusMessage ({});
    rebuild();
    resized();
}

void MainComponent::submitForm()
{
    if (fields == nullptr)
        return;

    if (! signUpMode)
    {
        controller.signIn (fields->email.getText(), fields->password.getText());
        return;
    }

    if (fields->password.getText() != fields->confirm.getText())
    {
        controller.setStatusMessage (TRANS ("Les deux mots de passe ne sont pas identiques."));
        rebuild();
        return;
    }

    controller.signUp (fields->email.getText(), fields->password.getText(), newsletterToggle.getToggleState());
}

void MainComponent::onAccountCreated()
{
    // Back to the sign-in form with the address kept; the Controller's confirmation stays.
    if (fields != nullptr)
    {
        fields->password.clear();
        fields->confirm.clear();
    }

    signUpMode = false;
    setFormTexts (submitButton, switchModeButton, signUpMode);
    rebuild();
    resized();
}

void MainComponent::updateSignedOutVisibility (bool signedIn)
{
    const bool signedOut = ! signedIn;

    if (signedOut && fields == nullptr)
        createFormFields();
    else if (signedIn && fields != nullptr)
        dropFormFields();

    // A stored session that could not be resumed leaves its address for the form.
    if (const auto remembered = controller.takeRememberedEmail(); remembered.isNotEmpty())
    {
        if (fields == nullptr && keptEmail.isEmpty())
            keptEmail = remembered;
        else if (fields != nullptr && fields->email.isEmpty())
            fields->email.setText (remembered, false);
    }

    if (fields != nullptr)
        fields->confirm.setVisible (signUpMode);

    submitButton.setVisible (signedOut);
    switchModeButton.setVisible (signedOut);
    forgotButton.setVisible (signedOut && ! signUpMode);
    newsletterToggle.setVisible (signedOut && signUpMode);
}

void MainComponent::layOutSignedOutScreen()
{
    const int cx = getWidth() / 2;
    const int x = cx - formWidth / 2;

    if (fields != nullptr)
    {
        fields->email.setBounds (x, 334, formWidth, 36);
        fields->password.setBounds (x, 380, formWidth, 36);
        fields->confirm.setBounds (x, 426, formWidth, 36);
    }

    newsletterToggle.setBounds (x, 472, formWidth, 32);
    submitButton.setBounds (x, signUpMode ? 516 : 432, formWidth, 34);
    switchModeButton.setBounds (x, signUpMode ? 560 : 476, signUpMode ? formWidth : 154, 30);
    forgotButton.setBounds (cx + 6, 476, 154, 30);
}

void MainComponent::paintSignedOutScreen (juce::Graphics& g)
{
    const int w = getWidth();
    const int cx = w / 2;

    g.setColour (Palette::text);
    g.setFont (uiFont (12.0f, true));
    g.drawText ("PELLORY", 16, 0, 200, 44, juce::Justification::centredLeft, true);

    if (logo != nullptr)
        logo->drawWithin (g, { (float) w * 0.5f - 52.0f, 96.0f, 104.0f, 82.0f },
                          juce::RectanglePlacement::centred, 1.0f);

    g.setColour (Palette::text);
    g.setFont (uiFont (16.0f, true));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("Quorvane\xc2\xb0")), 0, 190, w, 30,
                juce::Justification::centred, true);

    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));
    g.drawText (signUpMode ? TRANS ("Crée ton compte Quorvane.")
                           : TRANS ("Tes licences et tes plugins au même endroit."),
                0, 220, w, 20, juce::Justification::centred, true);

    const auto& status = state->statusMessage;
    const int top = statusTop (signUpMode);

    if (status.isNotEmpty())
    {
        g.setColour (Palette::text);
        g.setFont (uiFont (10.0f, false));
        // As many lines as the space down to the window's edge holds.
        drawWrappedText (g, status, { cx - formWidth / 2, top, formWidth, getHeight() - top - 12 },
                         juce::Justification::centredTop);
    }
    else if (state->busyCount > 0)
    {
        g.setColour (Palette::textDim);
        g.setFont (uiFont (10.0f, false));
        g.drawText (TRANS ("Connexion…"), 0, top, w, 20, juce::Justification::centred, true);
    }
}

} // namespace pellory
