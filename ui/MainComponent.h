#pragma once

#include "ui/ControllerActions.h"
#include "ui/LibraryScreen.h"
#include "ui/Look.h"
#include "ui/QuitQuestion.h"
#include "ui/RepaintFallback.h"
#include "ui/SignedOutScreen.h"
#include "controller/Controller.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace pellory
{
/** The window's content: the title strip (drag, close), the quit question, and the screen
    that draws the Controller's state, switched at every change broadcast. Member order
    matters: the Look is built first and destroyed last; the Controller outlives every child
    that refers to it. */
class MainComponent : public juce::Component,
                      private juce::ChangeListener,
                      private juce::FocusChangeListener
{
public:
    MainComponent();
    explicit MainComponent (const ControllerSettings& settings);
    ~MainComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The controls of the screen now shown that take keyboard focus, in Tab order. */
    std::vector<juce::Component*> focusOrder();

    /** The control Tab (direction 1) or Shift+Tab (-1) moves to from this one; wraps. */
    juce::Component* stepFocus (juce::Component* current, int direction);

    /** Where keyboard focus goes when nothing of this window has it. */
    juce::Component* defaultFocus();

    /** Escape, Space and a first Tab, wherever the focus is in this window. */
    bool handleKey (const juce::KeyPress& key);

    Controller& getController() noexcept { return controller; }

    /** Asks the application to quit; replaceable so that tests can observe it. */
    std::function<void()> onQuitRequested;

    /** Whether the application may end at once: true when no install, update or uninstall
        runs; otherwise the quit question shows (or stays) and this is false. */
    bool mayQuitNow();

    /** Ends the application after "Quitter" in the quit question; replaceable for tests. */
    std::function<void()> onQuitConfirmed;

    /** Opens a web or mail address; replaceable so that tests never start a browser. */
    std::function<void (const juce::URL&)> openUrl;

    /** Opens a folder in the file manager; replaceable for tests. */
    std::function<void (const juce::File&)> openFolder;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void globalFocusChanged (juce::Component* focused) override;
    void rebuild();
    void ensureFocus();
    void dismissQuitQuestion();
    Screen& currentScreen() noexcept;

    Look look;
    Controller controller;
    ControllerActions actions { controller };
    std::shared_ptr<const HubState> state; // as last taken from the Controller
    SignedOutScreen signedOutScreen { actions };
    LibraryScreen libraryScreen { actions };
    QuitQuestion quitQuestion;
    juce::Component::SafePointer<juce::Component> focusBeforeQuestion;
    juce::Point<int> dragStartMouse, dragStartWindow;
    bool dragFromTitleBar = false;
    bool windowFocused = false; // as last told to the Controller
    bool tearingDown = false;

    struct KeyHandler : public juce::KeyListener
    {
        explicit KeyHandler (MainComponent& o) : owner (o) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return owner.handleKey (key); }
        MainComponent& owner;
    };

    KeyHandler keyHandler { *this };

    struct PressWatcher : public juce::MouseListener
    {
        explicit PressWatcher (MainComponent& o) : owner (o) {}
        void mouseDown (const juce::MouseEvent&) override;
        MainComponent& owner;
    };

    PressWatcher pressWatcher { *this };
    juce::Component::SafePointer<juce::Component> keyHost;
    RepaintFallback repaintFallback { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace pellory
