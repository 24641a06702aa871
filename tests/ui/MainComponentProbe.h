/*
 * Opens the private state of a MainComponent to tests, handing out its controls by reference and
 * its view state by value. The probe holds no state of its own beyond a reference, so each call
 * reads or changes the live component. Actions such as submitForm or setFilter go through the
 * component's own methods, and notify delivers a change without waiting for a real broadcast. Form
 * fields are the one part that may be absent, so access to them passes through a check.
 */
#pragma once

#include "ui/MainComponent.h"
#include "support/MessageLoop.h"
#include <stdexcept>

namespace pellory
{
/** Reaches the main component's private parts for tests. */
class MainComponentProbe
{
public:
    // Keeps a reference only, so the component must outlive the probe.
    explicit MainComponentProbe (MainComponent& c) : mc (c) {}

    /** The form's text fields, which exist only while signed out: asking for them while signed
        in fails the test rather than crashing it. */
    juce::TextEditor& emailEditor() { return fields().email; }
    juce::TextEditor& passwordEditor() { return fields().password; }
    juce::TextEditor& confirmEditor() { return fields().confirm; }
    // Lets a test ask whether the fields exist without risking the exception that the three
    // editors' accessors throw.
    bool hasFormFields() const { return mc.fields != nullptr; }
    juce::ToggleButton& newsletterToggle() { return mc.newsletterToggle; }
    juce::TextButton& submitButton() { return mc.submitButton; }
    juce::TextButton& switchModeButton() { return mc.switchModeButton; }
    juce::TextButton& forgotButton() { return mc.forgotButton; }
    bool signUpMode() const { return mc.signUpMode; }
    void setSignUpMode (bool b) { mc.setSignUpMode (b); }
    void submitForm() { mc.submitForm(); }
    void accountCreated() { mc.onAccountCreated(); }

    int filter() const { return mc.filter; }
    int category() const { return mc.category; }
    bool newsMode() const { return mc.newsMode; }
    /** The view and the products the grid shows: "<filter><category>:id@version|...". */
    juce::String gridKey() const
    {
        juce::String key;
        key << mc.filter << mc.category << ":";

        for (int i = 0; i < mc.grid.getNumProducts(); ++i)
            key << mc.grid.getProduct (i).id << "@" << mc.grid.getProduct (i).version << "|";

        return key;
    }
    void setFilter (int f) { mc.setFilter (f); }
    bool isProductShown (const Product& p) const { return mc.isProductShown (p); }
    NewsView& newsView() { return mc.newsView; }
    juce::Viewport& newsViewport() { return mc.newsViewport; }
    juce::Rectangle<int> badgeBounds() const { return mc.badgeBounds(); }
    juce::String outcomeText() const { return mc.outcomeText; }
    DetailPanel& detailPanel() { return mc.detailPanel; }
    juce::Viewport& viewport() { return mc.viewport; }
    ProductGrid& gridContent() { return mc.grid; }
    const std::vector<std::unique_ptr<ProductCard>>& cards() { return mc.grid.getCards(); }
    juce::OwnedArray<juce::TextButton>& folderButtons() { return mc.folderButtons; }
    juce::TextButton& newsButton() { return mc.newsButton; }
    juce::TextButton& supportButton() { return mc.supportButton; }
    juce::TextButton& pluginsButton() { return mc.pluginsButton; }
    juce::TextButton& reaktorButton() { return mc.reaktorButton; }
    juce::TextButton& updatesButton() { return mc.updatesButton; }
    juce::TextButton& shopButton() { return mc.shopButton; }
    juce::TextButton& allButton() { return mc.allButton; }
    juce::TextButton& installedButton() { return mc.installedButton; }
    juce::TextButton& availableButton() { return mc.availableButton; }
    juce::TextButton& signOutButton() { return mc.signOutButton; }

    /** Lets the state of every change so far (files included) arrive, then delivers the change
        broadcast as the Controller would. */
    void notify()
    {
        // The order matters: the fresh look is asked for first, the loop then runs so that its
        // results can arrive, and the callback comes last so that the component reads the settled
        // state.
        mc.controller.lookAgain();
        runMessageLoopUntil ([this] { return mc.controller.isStateSettled(); });
        mc.changeListenerCallback (&mc.controller);
    }
    void rebuild() { mc.rebuild(); }

private:
    // The reference belongs to the current fields object, so ask again after signing in or out
    // instead of keeping it.
    MainComponent::FormFields& fields()
    {
        if (mc.fields == nullptr)
            throw std::logic_error ("the sign-in form's fields do not exist while signed in");

        return *mc.fields;
    }

    MainComponent& mc;
};

} // namespace pellory
