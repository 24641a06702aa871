#pragma once

#include "ui/ControllerActions.h"
#include "ui/DetailPanel.h"
#include "ui/Look.h"
#include "ui/NewsView.h"
#include "ui/ProductGrid.h"
#include "ui/QuitQuestion.h"
#include "ui/RepaintFallback.h"
#include "controller/Controller.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <memory>

namespace pellory
{
/** The window's content: the title strip and one of two screens, drawn from the Controller's
    state at every change broadcast. Member order matters: the Look is built first and
    destroyed last; the Controller outlives every child that refers to it. */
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

    enum Filter
    {
        showAll = 0,
        showInstalled = 1,
        showAvailable = 2,
        showUpdates = 3
    };
    enum Category
    {
        pluginsCategory = 0,
        reaktorCategory = 1
    };

private:
    friend class MainComponentProbe; // tests

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void globalFocusChanged (juce::Component* focused) override;
    void initialise();
    void rebuild();
    void ensureFocus();
    void closeDetailPanel();
    void forgetSignedInState();
    void setUpQuitQuestion();
    void dismissQuitQuestion();

    // Signed-out screen
    void setUpSignedOutScreen();
    void setSignUpMode (bool shouldShowSignUp);
    void submitForm();
    void onAccountCreated();
    void updateSignedOutVisibility (bool signedIn);
    void createFormFields();
    void dropFormFields();
    void layOutSignedOutScreen();
    void paintSignedOutScreen (juce::Graphics&);

    // Signed-in screen
    void setUpSignedInScreen();
    void setFilter (int newFilter);
    void scrollViewsToTop();
    bool isProductShown (const Product& product) const;
    bool isProductShown (const Product& product, const std::map<juce::String, juce::String>& installed) const;
    void updateToggleStates();
    void updateSignedInVisibility (bool signedIn);
    void rebuildSignedIn();
    void layOutSignedInScreen();
    void layOutGrid();
    void paintSignedInScreen (juce::Graphics&);
    juce::String signedInChrome() const;
    void layOutNews();
    void noteOutcomes (const juce::Array<Product>& products, const std::map<juce::String, juce::String>& installed);
    void showOutcome (const juce::String& text);
    juce::Rectangle<int> badgeBounds() const;
    juce::Rectangle<int> offlineNoteBounds() const { return { getWidth() - 340, 12, 300, 30 }; }

    Look look;
    Controller controller;
    ControllerActions actions { controller };
    std::shared_ptr<const HubState> state; // as last taken from the Controller

    /** The form's text fields exist only while the signed-out screen shows: every JUCE text
        field keeps the desktop's 10 Hz pointer poll going for as long as it exists. */
    struct FormFields
    {
        juce::TextEditor email, password, confirm;
    };
    std::unique_ptr<FormFields> fields;
    juce::String keptEmail; // the form's address while its fields are gone
    bool signUpMode = false;
    juce::ToggleButton newsletterToggle;
    juce::TextButton submitButton, switchModeButton, forgotButton;
    int filter = showAll;
    int category = pluginsCategory;
    bool newsMode = false;
    NewsView newsView;
    juce::Viewport newsViewport;
    juce::TextButton newsButton, supportButton, pluginsButton, reaktorButton, updatesButton, shopButton;
    juce::TextButton allButton, installedButton, availableButton;
    ProductGrid grid { actions };
    juce::Viewport viewport;
    juce::TextButton signOutButton;
    DetailPanel detailPanel;
    QuitQuestion quitQuestion;
    juce::Component::SafePointer<juce::Component> focusBeforeQuestion;
    std::shared_ptr<const juce::Array<Product>> catalogue; // as last taken from the state
    juce::uint64 catalogueSeen = 0;
    bool gridStale = true; // a view action shows the grid anew
    juce::String shownChrome; // what the screen's own painting showed, as last repainted
    juce::OwnedArray<juce::TextButton> folderButtons;
    std::unique_ptr<juce::Drawable> logo;
    juce::Point<int> dragStartMouse, dragStartWindow;
    bool dragFromTitleBar = false;
    bool wasSignedIn = false;
    bool windowFocused = false; // as last told to the Controller
    bool tearingDown = false;
    std::map<juce::String, juce::String> installedVersions; // id -> version at the last rebuild
    bool installedVersionsKnown = false;
    std::map<juce::String, juce::String> installedAtLastNote;
    juce::uint64 catalogueAtLastNote = 0;
    bool jobsRanAtLastNote = false;
    juce::String outcomeText;
    juce::uint32 outcomeShownAt = 0;
    static constexpr int outcomeDurationMs = 8000;

    /** Repaints the status strip when the outcome expires: the Controller broadcasts only on
        changes, so nothing else would. Owned, so a pending one ends with the component. */
    struct OutcomeExpiry : juce::Timer
    {
        std::function<void()> onExpiry;
        void timerCallback() override
        {
            stopTimer();
            if (onExpiry) onExpiry();
        }
    } outcomeExpiry;
    juce::String panelOpenerId; // the card that opened the panel from the keyboard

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
