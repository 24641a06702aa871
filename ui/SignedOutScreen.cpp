/*
 * Shows the sign-in form and, in the same place, the longer sign-up form. setState() creates the
 * text fields when the state is signed out and drops them when it is signed in, so code that
 * touches fields checks for null first. signUpMode decides the texts, the visible controls and the
 * layout; a change of it needs setFormTexts(), setState() and resized() together. submit() hands
 * what was typed to the actions, and their answers come back as the status message that paint()
 * draws.
 */
#include "ui/SignedOutScreen.h"
#include "ui/Look.h"
#include "text/Translate.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include <BinaryData.h>

namespace pellory
{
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

// Shared by the two ways of changing mode, setSignUpMode() and accountCreated().
void setFormTexts (juce::TextButton& submit, juce::TextButton& switchMode, bool signUp)
{
    submit.setButtonText (signUp ? TRANS ("Créer mon compte") : TRANS ("Se connecter"));
    switchMode.setButtonText (signUp ? TRANS ("J'ai déjà un compte") : TRANS ("Créer un compte"));
}

/** Top of the status line. On the sign-up form the switch button covers the usual place
    (y 560 to 590), so the line moves below it there. */
int statusTop (bool signUp)
{
    // When signing in, the buttons end at y 506, so 564 is free.
    return signUp ? 600 : 564;
}
} // namespace

SignedOutScreen::SignedOutScreen (HubActions& a)
    : Screen (a),
      submitButton (TRANS ("Se connecter")),
      switchModeButton (TRANS ("Créer un compte")),
      forgotButton (TRANS ("Mot de passe oublié"))
{
    setComponentID ("signedOutScreen");
    newsletterToggle.setButtonText (TRANS ("Recevoir les nouveautés et les offres de Quorvane (facultatif)"));
    // The result may be null, which paint() checks.
    logo = juce::Drawable::createFromImageData (BinaryData::qvzlogo_svg, (size_t) BinaryData::qvzlogo_svgSize);

    submitButton.getProperties().set ("primary", true);
    submitButton.onClick = [this] { submit(); };
    switchModeButton.onClick = [this] { setSignUpMode (! signUpMode); };
    forgotButton.onClick = [this] {
        if (fields != nullptr)
            actions.forgotPassword (fields->email.getText());
    };

    submitButton.setComponentID ("submit");
    switchModeButton.setComponentID ("switchMode");
    forgotButton.setComponentID ("forgot");
    newsletterToggle.setComponentID ("newsletter");

    for (auto* b : std::initializer_list<juce::Button*> { &submitButton, &switchModeButton, &forgotButton, &newsletterToggle })
    {
        // Buttons take the focus from Tab only, so the focus ring marks keyboard use.
        b->setMouseClickGrabsKeyboardFocus (false);
        // Added hidden; setState() decides which of them show.
        addChildComponent (b);
    }
}

SignedOutScreen::~SignedOutScreen()
{
    // As in dropFormFields(), the member is empty before the fields are destroyed.
    fields.reset();
}

void SignedOutScreen::setState (std::shared_ptr<const HubState> newState)
{
    // True only on the step from signed in to signed out, so it must be worked out before state is
    // replaced. The calls that pass the current state again leave typed passwords alone.
    const bool signedOutNow = newState->signedIn != state->signedIn && ! newState->signedIn;
    state = std::move (newState);
    const bool signedOut = ! state->signedIn;

    if (signedOut && fields == nullptr)
        createFormFields();
    else if (! signedOut && fields != nullptr)
        dropFormFields();

    // Nothing of the last account may stay for the next person: the passwords go, the
    // e-mail stays.
    if (signedOutNow && fields != nullptr)
    {
        fields->password.clear();
        fields->confirm.clear();
    }

    // Redone at each call, as a change of mode comes through here with the same state.
    if (fields != nullptr)
        fields->confirm.setVisible (signUpMode);

    submitButton.setVisible (signedOut);
    switchModeButton.setVisible (signedOut);
    forgotButton.setVisible (signedOut && ! signUpMode);
    newsletterToggle.setVisible (signedOut && signUpMode);
    repaint();
}

// Fills a gap and never replaces an address: without fields it is kept for createFormFields(),
// with fields it goes into an empty e-mail field.
void SignedOutScreen::rememberEmail (const juce::String& email)
{
    if (fields == nullptr && keptEmail.isEmpty())
        keptEmail = email;
    else if (fields != nullptr && fields->email.isEmpty())
        fields->email.setText (email, false);
}

std::vector<juce::Component*> SignedOutScreen::focusOrder()
{
    std::vector<juce::Component*> all;

    if (fields != nullptr)
        all = { &fields->email, &fields->password, &fields->confirm };

    // One list serves both modes, because the hidden controls are dropped below. Signing in leaves
    // e-mail, password, submit, switch and forgot, in that order.
    all.insert (all.end(), { &newsletterToggle, &submitButton, &switchModeButton, &forgotButton });
    return focusableOnly (std::move (all));
}

juce::Component* SignedOutScreen::preferredFocus()
{
    return fields != nullptr ? &fields->email : nullptr;
}

void SignedOutScreen::createFormFields()
{
    fields = std::make_unique<FormFields>();
    setUpEditor (fields->email, TRANS ("E-mail"), false);
    setUpEditor (fields->password, TRANS ("Mot de passe"), true);
    setUpEditor (fields->confirm, TRANS ("Confirmer le mot de passe"), true);
    fields->email.setComponentID ("email");
    fields->password.setComponentID ("password");
    fields->confirm.setComponentID ("confirm");

    fields->password.onReturnKey = [this] { submit(); };
    fields->confirm.onReturnKey = [this] { submit(); };
    // Restores the address saved by dropFormFields() or rememberEmail(); false means no change is
    // announced.
    fields->email.setText (keptEmail, false);

    addAndMakeVisible (fields->email, 0);
    addAndMakeVisible (fields->password, 1);
    // Stays hidden until setState() shows it for signing up.
    addChildComponent (fields->confirm, 2);
    // Earlier layouts skipped the fields, which did not exist yet.
    resized();
}

void SignedOutScreen::dropFormFields()
{
    // Only the address is carried over to the next form; the password texts go with their editors.
    keptEmail = fields->email.getText();

    // reset() empties the member before the fields go: the focus leaving a field asks for the
    // tab order, which must not offer them on their way out.
    fields.reset();
}

// The fields stay the same objects across the switch, so what was typed in them is kept.
void SignedOutScreen::setSignUpMode (bool shouldShowSignUp)
{
    signUpMode = shouldShowSignUp;
    setFormTexts (submitButton, switchModeButton, signUpMode);
    // The message belonged to the form being left.
    actions.setStatusMessage ({});
    // Passes the unchanged state again to bring the controls' visibility up to the new mode.
    setState (state);
    resized();
}

// Reached from the button and from Return in either password field.
void SignedOutScreen::submit()
{
    if (fields == nullptr)
        return;

    if (! signUpMode)
    {
        actions.signIn (fields->email.getText(), fields->password.getText());
        return;
    }

    // Compared here, before any request goes out. Return in the first password field while the
    // second is still empty ends here too, with the message.
    if (fields->password.getText() != fields->confirm.getText())
    {
        actions.setStatusMessage (TRANS ("Les deux mots de passe ne sont pas identiques."));
        return;
    }

    actions.signUp (fields->email.getText(), fields->password.getText(), newsletterToggle.getToggleState());
}

// Sets the mode itself because setSignUpMode() would empty the status message. It clears the
// passwords, while the e-mail field is left as it is.
void SignedOutScreen::accountCreated()
{
    // Back to the sign-in form with the address kept; the Controller's confirmation stays.
    if (fields != nullptr)
    {
        fields->password.clear();
        fields->confirm.clear();
    }

    signUpMode = false;
    setFormTexts (submitButton, switchModeButton, signUpMode);
    setState (state);
    resized();
}

void SignedOutScreen::resized()
{
    const int cx = getWidth() / 2;
    const int x = cx - formWidth / 2;

    if (fields != nullptr)
    {
        // The fields sit 46 apart. When signing in, the third is hidden and the submit button
        // moves up to y 432, close to where that field would be.
        fields->email.setBounds (x, 334, formWidth, 36);
        fields->password.setBounds (x, 380, formWidth, 36);
        fields->confirm.setBounds (x, 426, formWidth, 36);
    }

    newsletterToggle.setBounds (x, 472, formWidth, 32);
    submitButton.setBounds (x, signUpMode ? 516 : 432, formWidth, 34);
    // When signing in, two buttons share the row: 154 + 12 + 154 = 320, the width of the form, so
    // this one ends at cx - 6 and the next starts at cx + 6. When signing up, the other is hidden
    // and this one takes the full width.
    switchModeButton.setBounds (x, signUpMode ? 560 : 476, signUpMode ? formWidth : 154, 30);
    forgotButton.setBounds (cx + 6, 476, 154, 30);
}

void SignedOutScreen::paint (juce::Graphics& g)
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
    // The bytes C2 B0 are the degree sign in UTF-8; the wrapper makes JUCE decode them as such.
    g.drawText (juce::String (juce::CharPointer_UTF8 ("Quorvane\xc2\xb0")), 0, 190, w, 30,
                juce::Justification::centred, true);

    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));
    g.drawText (signUpMode ? TRANS ("Crée ton compte Quorvane.")
                           : TRANS ("Tes licences et tes plugins au même endroit."),
                0, 220, w, 20, juce::Justification::centred, true);

    const auto& status = state->statusMessage;
    const int top = statusTop (signUpMode);

    // A message wins over the progress text, so work in progress shows only while there is nothing
    // else to say.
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
