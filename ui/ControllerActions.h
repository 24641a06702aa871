/*
 * Connects the HubActions interface to a Controller, so that code holding only the interface can
 * start work there. Product, account and refresh requests are forwarded as they come. Signing out,
 * setting the status message and marking news as seen also call onStateChanged once the controller
 * has returned. Links and folders bypass the controller and go to callbacks that the owner of this
 * object assigns.
 */
#pragma once

#include "controller/Controller.h"
#include "ui/HubActions.h"

namespace pellory
{
/** The user's actions, carried out by the Controller. */
class ControllerActions final : public HubActions
{
public:
    explicit ControllerActions (Controller& c) : controller (c) {}

    void install (const Product& product) override { controller.install (product); }
    void uninstall (const Product& product) override { controller.uninstall (product); }
    void cancelJob (const juce::String& productId) override { controller.cancelJob (productId); }
    void showInFolder (const juce::String& productId) override { controller.showInFolder (productId); }
    void repair (const Product& product) override { controller.repair (product); }
    void verify (const Product& product) override { controller.verify (product); }

    void signIn (const juce::String& email, const juce::String& password) override { controller.signIn (email, password); }
    void signUp (const juce::String& email, const juce::String& password, bool newsletter) override
    {
        controller.signUp (email, password, newsletter);
    }
    void forgotPassword (const juce::String& email) override { controller.forgotPassword (email); }

    // These publish their state at once: the screen draws it now, not at the next broadcast.
    void signOut() override
    {
        controller.signOut();
        stateChanged();
    }
    void setStatusMessage (const juce::String& text) override
    {
        controller.setStatusMessage (text);
        stateChanged();
    }
    void markNewsSeen() override
    {
        controller.markNewsSeen();
        stateChanged();
    }

    void refreshNow() override { controller.refreshNow(); }
    void openLink (const juce::URL& url) override
    {
        if (onOpenLink) onOpenLink (url);
    }
    void openFolder (const juce::File& folder) override
    {
        if (onOpenFolder) onOpenFolder (folder);
    }

    // Each of these callbacks is optional: while one is unset, the action behind it does nothing.
    std::function<void (const juce::URL&)> onOpenLink;
    std::function<void (const juce::File&)> onOpenFolder;
    std::function<void()> onStateChanged;

private:
    // Call this after the controller's method, not before, so that a listener reading the state
    // finds the change already made.
    void stateChanged()
    {
        if (onStateChanged) onStateChanged();
    }

    // Held by reference and not owned, so the Controller has to outlive this object.
    Controller& controller;
};

} // namespace pellory
