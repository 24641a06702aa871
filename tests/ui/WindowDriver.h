#pragma once

#include "ui/MainComponent.h"
#include "support/MessageLoop.h"
#include <stdexcept>

namespace pellory
{
/** Drives a whole window through what it shows: its controls are found by their component
    IDs, its screens through their public functions. */
class WindowDriver
{
public:
    explicit WindowDriver (MainComponent& c) : mc (c) {}

    /** The first component with this ID inside another one (itself included), or null. */
    static juce::Component* findById (juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id)
            return &root;

        for (auto* child : root.getChildren())
            if (auto* found = findById (*child, id))
                return found;

        return nullptr;
    }

    /** The control with this ID; a missing one fails the test rather than crashing it. */
    template <typename Type>
    Type& get (const juce::String& id) const
    {
        if (auto* found = dynamic_cast<Type*> (findById (mc, id)))
            return *found;

        throw std::logic_error (("no control \"" + id + "\" of that type in the window").toStdString());
    }

    SignedOutScreen& signedOutScreen() const { return get<SignedOutScreen> ("signedOutScreen"); }
    LibraryScreen& libraryScreen() const { return get<LibraryScreen> ("libraryScreen"); }

    /** The form's text fields, which exist only while signed out. */
    juce::TextEditor& emailEditor() { return get<juce::TextEditor> ("email"); }
    juce::TextEditor& passwordEditor() { return get<juce::TextEditor> ("password"); }
    juce::TextEditor& confirmEditor() { return get<juce::TextEditor> ("confirm"); }
    bool hasFormFields() const { return findById (mc, "email") != nullptr; }
    juce::ToggleButton& newsletterToggle() { return get<juce::ToggleButton> ("newsletter"); }
    juce::TextButton& submitButton() { return get<juce::TextButton> ("submit"); }
    juce::TextButton& switchModeButton() { return get<juce::TextButton> ("switchMode"); }
    juce::TextButton& forgotButton() { return get<juce::TextButton> ("forgot"); }
    bool signUpMode() const { return signedOutScreen().isSignUpMode(); }
    void setSignUpMode (bool b) { signedOutScreen().setSignUpMode (b); }
    void submitForm() { signedOutScreen().submit(); }
    /** What the window does when the Controller reports a new account: it takes the state,
        then goes back to the sign-in form. */
    void accountCreated()
    {
        mc.getController().sendSynchronousChangeMessage();
        signedOutScreen().accountCreated();
    }

    int filter() const { return libraryScreen().getFilter(); }
    int category() const { return libraryScreen().getCategory(); }
    bool newsMode() const { return libraryScreen().isNewsMode(); }

    /** The view and the products the grid shows: "<filter><category>:id@version|...". */
    juce::String gridKey() const
    {
        auto& grid = libraryScreen().getGrid();
        juce::String key;
        key << filter() << category() << ":";

        for (int i = 0; i < grid.getNumProducts(); ++i)
            key << grid.getProduct (i).id << "@" << grid.getProduct (i).version << "|";

        return key;
    }

    /** Shows a filter of the current view as its button does (the updates view as its sidebar item). */
    void setFilter (int f)
    {
        const char* ids[] = { "all", "installed", "available", "updates" };
        auto& button = get<juce::TextButton> (ids[juce::jlimit (0, 3, f)]);
        button.onClick();
    }

    bool isProductShown (const Product& p) const { return libraryScreen().isProductShown (p); }
    NewsView& newsView() { return get<NewsView> ("newsView"); }
    juce::Viewport& newsViewport() { return get<juce::Viewport> ("newsViewport"); }
    juce::Rectangle<int> badgeBounds() const { return libraryScreen().badgeBounds(); }
    juce::String outcomeText() const { return libraryScreen().getOutcomeText(); }
    DetailPanel& detailPanel() { return get<DetailPanel> ("detailPanel"); }
    juce::Viewport& viewport() { return get<juce::Viewport> ("gridViewport"); }
    ProductGrid& gridContent() { return get<ProductGrid> ("grid"); }
    const std::vector<std::unique_ptr<ProductCard>>& cards() { return gridContent().getCards(); }
    const juce::OwnedArray<juce::TextButton>& folderButtons() { return libraryScreen().getFolderButtons(); }
    juce::TextButton& newsButton() { return get<juce::TextButton> ("news"); }
    juce::TextButton& supportButton() { return get<juce::TextButton> ("support"); }
    juce::TextButton& pluginsButton() { return get<juce::TextButton> ("plugins"); }
    juce::TextButton& reaktorButton() { return get<juce::TextButton> ("reaktor"); }
    juce::TextButton& updatesButton() { return get<juce::TextButton> ("updates"); }
    juce::TextButton& shopButton() { return get<juce::TextButton> ("shop"); }
    juce::TextButton& allButton() { return get<juce::TextButton> ("all"); }
    juce::TextButton& installedButton() { return get<juce::TextButton> ("installed"); }
    juce::TextButton& availableButton() { return get<juce::TextButton> ("available"); }
    juce::TextButton& signOutButton() { return get<juce::TextButton> ("signOut"); }

    /** Lets the state of every change so far (files included) arrive, then delivers the change
        broadcast as the Controller would. */
    void notify()
    {
        auto& controller = mc.getController();
        controller.lookAgain();
        runMessageLoopUntil ([&controller] { return controller.isStateSettled(); });
        controller.sendSynchronousChangeMessage();
    }

private:
    MainComponent& mc;
};

} // namespace pellory
