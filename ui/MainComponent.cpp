#include "ui/MainComponent.h"
#include "text/Translate.h"
#include "controller/SystemOpener.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
namespace
{
constexpr int stripHeight = 44, closeWidth = 44;

/** Tab order of the screen now shown, as the main component lists it; wraps at both ends. */
class ScreenTraverser : public juce::ComponentTraverser
{
public:
    explicit ScreenTraverser (MainComponent& m) : mc (m) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return mc.defaultFocus(); }
    juce::Component* getNextComponent (juce::Component* current) override { return mc.stepFocus (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return mc.stepFocus (current, -1); }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return mc.focusOrder(); }

private:
    MainComponent& mc;
};
} // namespace

MainComponent::MainComponent() : MainComponent (ControllerSettings::fromEnvironment()) {}

MainComponent::MainComponent (const ControllerSettings& settings) : controller (settings)
{
    state = controller.getState();

    onQuitRequested = [] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    onQuitConfirmed = [] { juce::JUCEApplicationBase::quit(); };
    openUrl = [] (const juce::URL& url) { SystemOpener::openLink (url); };
    openFolder = [] (const juce::File& folder) { SystemOpener::openFolder (folder); };

    actions.onOpenLink = [this] (const juce::URL& url) {
        if (openUrl) openUrl (url);
    };
    actions.onOpenFolder = [this] (const juce::File& folder) {
        if (openFolder) openFolder (folder);
    };
    actions.onStateChanged = [this] { rebuild(); };

    setLookAndFeel (&look);
    setSize (1000, 680);

    for (auto* screen : std::initializer_list<Screen*> { &signedOutScreen, &libraryScreen })
    {
        screen->onFocusNeeded = [this] { ensureFocus(); };
        addChildComponent (screen);
    }

    quitQuestion.onQuit = [this] {
        if (onQuitConfirmed)
            onQuitConfirmed();
    };
    quitQuestion.onStay = [this] { dismissQuitQuestion(); };
    addChildComponent (quitQuestion);

    juce::Desktop::getInstance().addFocusChangeListener (this);
    addMouseListener (&pressWatcher, true);
    parentHierarchyChanged();
    resized();

    rebuild();
    controller.addChangeListener (this);
    controller.restoreSession();
    rebuild();
}

MainComponent::~MainComponent()
{
    // Destroying a focused child moves the focus on, which would ask for the tab order while
    // members are already gone.
    tearingDown = true;

    if (hasKeyboardFocus (true))
        juce::Component::unfocusAllComponents();

    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (&pressWatcher);

    if (keyHost != nullptr)
        keyHost->removeKeyListener (&keyHandler);

    controller.removeChangeListener (this);

    // A focused child removed later, while the members go, would hand the focus back here and
    // walk the cards already destroyed: the children leave while everything still exists.
    removeAllChildren();
    setLookAndFeel (nullptr);
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool accountCreated = controller.takeAccountCreated();
    rebuild();

    if (accountCreated)
        signedOutScreen.accountCreated();
}

Screen& MainComponent::currentScreen() noexcept
{
    return state->signedIn ? static_cast<Screen&> (libraryScreen) : static_cast<Screen&> (signedOutScreen);
}

void MainComponent::rebuild()
{
    state = controller.getState();
    auto& shown = currentScreen();
    auto& hidden = &shown == &libraryScreen ? static_cast<Screen&> (signedOutScreen) : static_cast<Screen&> (libraryScreen);

    // The screen going away lets go of its controls first, so the focus never rests on them.
    hidden.setState (state);
    shown.setVisible (true);
    shown.setState (state);
    hidden.setVisible (false);

    // A stored session that could not be resumed leaves its address for the form.
    if (const auto remembered = controller.takeRememberedEmail(); remembered.isNotEmpty())
        signedOutScreen.rememberEmail (remembered);

    ensureFocus();
}

//==============================================================================
std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<ScreenTraverser> (*this);
}

std::vector<juce::Component*> MainComponent::focusOrder()
{
    if (tearingDown)
        return {};

    if (quitQuestion.isVisible())
        return Screen::focusableOnly ({ &quitQuestion.quitButton, &quitQuestion.stayButton });

    return currentScreen().focusOrder();
}

juce::Component* MainComponent::stepFocus (juce::Component* current, int direction)
{
    if (tearingDown)
        return nullptr;

    if (! quitQuestion.isVisible())
        return currentScreen().stepFocus (current, direction);

    const auto order = focusOrder();

    if (order.empty())
        return nullptr;

    const auto n = (int) order.size();
    const auto it = std::find (order.begin(), order.end(), current);
    return it == order.end() ? (direction > 0 ? order.front() : order.back())
                             : order[(size_t) (((int) (it - order.begin()) + direction + n) % n)];
}

juce::Component* MainComponent::defaultFocus()
{
    if (tearingDown)
        return nullptr;

    auto* choice = quitQuestion.isVisible() ? &quitQuestion.stayButton : currentScreen().preferredFocus();

    if (Screen::takesFocusNow (choice))
        return choice;

    const auto order = focusOrder();
    return order.empty() ? nullptr : order.front();
}

void MainComponent::ensureFocus()
{
    // Only while this window has the system's focus: never pull it away from another one.
    auto* peer = getPeer();

    if (peer == nullptr || ! peer->isFocused() || ! isShowing())
        return;

    // Focus on nothing, on a hidden control, or on the window around this component (where it
    // lands when the window is activated) is no place a key can act on.
    auto* focused = getCurrentlyFocusedComponent();

    if (focused != nullptr && focused->isShowing() && ! focused->isParentOf (this))
        return;

    if (auto* target = defaultFocus())
        target->grabKeyboardFocus();
}

void MainComponent::PressWatcher::mouseDown (const juce::MouseEvent&)
{
    // A mouse user needs no focus ring; the next key brings it back.
    Look::setKeyboardInUse (false);
    owner.repaint();
}

bool MainComponent::handleKey (const juce::KeyPress& key)
{
    if (state->signedIn && (key == juce::KeyPress (juce::KeyPress::F5Key) || key == juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0)))
    {
        controller.refreshNow();
        return true;
    }

    Look::setKeyboardInUse (true);
    repaint();

    if (quitQuestion.isVisible())
    {
        if (key == juce::KeyPress::escapeKey)
        {
            dismissQuitQuestion();
            return true;
        }
    }
    else if (currentScreen().handleKey (key))
    {
        return true;
    }

    auto* focused = getCurrentlyFocusedComponent();
    const bool focusHere = focused != nullptr && isParentOf (focused) && focused->isShowing();

    if (key.isKeyCode (juce::KeyPress::tabKey) && ! focusHere)
    {
        const auto order = focusOrder();
        auto* target = key.getModifiers().isShiftDown() ? (order.empty() ? nullptr : order.back()) : defaultFocus();

        if (target != nullptr)
            target->grabKeyboardFocus();

        return true;
    }

    if (key == juce::KeyPress::spaceKey && focusHere)
    {
        if (auto* button = dynamic_cast<juce::Button*> (focused))
        {
            if (button->isEnabled())
                button->triggerClick();

            return true;
        }
    }

    return false;
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // The window's own activation, which the Controller counts time away from.
    if (const bool focusedNow = getPeer() != nullptr && getPeer()->isFocused(); focusedNow != windowFocused)
    {
        windowFocused = focusedNow;
        controller.windowFocusChanged (focusedNow);
    }

    // Activating the window focuses the window itself, whenever the system gets round to it:
    // the first keys typed must still reach the form.
    if (focused == nullptr || focused->isParentOf (this))
    {
        ensureFocus();
        return;
    }

    if (isParentOf (focused) && ! tearingDown)
        currentScreen().focusMoved (*focused);
}

void MainComponent::parentHierarchyChanged()
{
    // Keys reach the window even when no control has the focus; the listener sits there.
    auto* host = getTopLevelComponent();

    if (host == keyHost.getComponent())
        return;

    if (keyHost != nullptr)
        keyHost->removeKeyListener (&keyHandler);

    keyHost = host;
    host->addKeyListener (&keyHandler);
}

//==============================================================================
bool MainComponent::mayQuitNow()
{
    if (! controller.hasRunningJobs())
        return true;

    // A second close request while the question shows leaves it as it is.
    if (! quitQuestion.isVisible())
    {
        focusBeforeQuestion = getCurrentlyFocusedComponent();
        quitQuestion.ask();
    }

    return false;
}

void MainComponent::dismissQuitQuestion()
{
    quitQuestion.setVisible (false);

    if (auto* before = focusBeforeQuestion.getComponent(); before != nullptr && before->isShowing())
        before->grabKeyboardFocus();

    focusBeforeQuestion = nullptr;
    ensureFocus();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (Palette::window);

    g.setColour (Palette::sidebar);
    g.fillRect (0, 0, w, stripHeight);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), w - closeWidth, 0, closeWidth, stripHeight,
                juce::Justification::centred, true);
}

void MainComponent::resized()
{
    for (auto* child : std::initializer_list<juce::Component*> { &signedOutScreen, &libraryScreen, &quitQuestion })
        child->setBounds (getLocalBounds());
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const auto w = getWidth();
    dragFromTitleBar = false;

    if (pos.x >= w - closeWidth && pos.x < w && pos.y >= 0 && pos.y < stripHeight)
    {
        if (onQuitRequested)
            onQuitRequested();
        return;
    }

    if (pos.y < stripHeight)
    {
        dragFromTitleBar = true;
        dragStartMouse = e.getScreenPosition();

        if (auto* window = getTopLevelComponent())
            dragStartWindow = window->getPosition();
    }
}

void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragFromTitleBar)
        return;

    if (auto* window = getTopLevelComponent())
        window->setTopLeftPosition (dragStartWindow + (e.getScreenPosition() - dragStartMouse));
}

} // namespace pellory
