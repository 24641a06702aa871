#pragma once

#include "model/Product.h"
#include <juce_core/juce_core.h>

namespace pellory
{
/** What the user can ask of the hub from a screen. Screens draw a HubState and act through
    this, never through the Controller: a test gives them a state and records the actions. */
class HubActions
{
public:
    virtual ~HubActions() = default;

    virtual void install (const Product& product) = 0;
    virtual void uninstall (const Product& product) = 0;
    virtual void cancelJob (const juce::String& productId) = 0;
    virtual void showInFolder (const juce::String& productId) = 0;
    virtual void repair (const Product& product) = 0;
    virtual void verify (const Product& product) = 0;

    virtual void signIn (const juce::String& email, const juce::String& password) = 0;
    virtual void signUp (const juce::String& email, const juce::String& password, bool newsletter) = 0;
    virtual void forgotPassword (const juce::String& email) = 0;
    virtual void signOut() = 0;

    /** The status line under the sign-in form (empty: none). */
    virtual void setStatusMessage (const juce::String& text) = 0;

    virtual void markNewsSeen() = 0;

    /** Fetches the catalogue and the news again. */
    virtual void refreshNow() = 0;

    virtual void openLink (const juce::URL& url) = 0;
    virtual void openFolder (const juce::File& folder) = 0;
};

} // namespace pellory
