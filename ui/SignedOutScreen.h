#pragma once

#include "ui/Screen.h"

namespace pellory
{
/** The sign-in and sign-up forms, the password reset and the status line under them. */
class SignedOutScreen : public Screen
{
public:
    explicit SignedOutScreen (HubActions& actions);
    ~SignedOutScreen() override;

    void setState (std::shared_ptr<const HubState> newState) override;
    std::vector<juce::Component*> focusOrder() override;
    juce::Component* preferredFocus() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The address of a stored session that could not be resumed, for the form. */
    void rememberEmail (const juce::String& email);

    /** Back to the sign-in form after an account was made, with the address kept. */
    void accountCreated();

    bool isSignUpMode() const noexcept { return signUpMode; }
    void setSignUpMode (bool shouldShowSignUp);

    /** Sends the form, as its main button does. */
    void submit();

private:
    void createFormFields();
    void dropFormFields();

    /** The form's text fields exist only while this screen shows: every JUCE text field
        keeps the desktop's 10 Hz pointer poll going for as long as it exists. */
    struct FormFields
    {
        juce::TextEditor email, password, confirm;
    };
    std::unique_ptr<FormFields> fields;
    juce::String keptEmail; // the form's address while its fields are gone
    bool signUpMode = false;
    juce::ToggleButton newsletterToggle;
    juce::TextButton submitButton, switchModeButton, forgotButton;
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignedOutScreen)
};

} // namespace pellory
