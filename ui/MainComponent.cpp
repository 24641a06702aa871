#include "ui/MainComponent.h"
#include "text/Translate.h"
#include "controller/SystemOpener.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include <BinaryData.h>
#include <algorithm>

namespace pellory
{
MainComponent::MainComponent() : MainComponent (ControllerSettings::fromEnvironment()) {}

MainComponent::MainComponent (const ControllerSettings& settings)
    : controller (settings),
      submitButton (TRANS ("Se connecter")),
      switchModeButton (TRANS ("Créer un compte")),
      forgotButton (TRANS ("Mot de passe oublié")),
      newsButton (TRANS ("Nouveautés")),
      supportButton (TRANS ("Support")),
      pluginsButton (TRANS ("Plugins")),
      reaktorButton (TRANS ("Ensembles Reaktor")),
      updatesButton (TRANS ("Mises à jour")),
      shopButton (TRANS ("Boutique")),
      allButton (TRANS ("Tous")),
      installedButton (TRANS ("Installés")),
      availableButton (TRANS ("Disponibles")),
      signOutButton (TRANS ("Se déconnecter")),
      detailPanel (actions)
{
    newsletterToggle.setButtonText (TRANS ("Recevoir les nouveautés et les offres de Quorvane (facultatif)"));
    initialise();
}

void MainComponent::initialise()
{
    state = controller.getState();

    onQuitRequested = [] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    openUrl = [] (const juce::URL& url) { SystemOpener::openLink (url); };
    openFolder = [] (const juce::File& folder) { SystemOpener::openFolder (folder); };

    setLookAndFeel (&look);
    logo = juce::Drawable::createFromImageData (BinaryData::qvzlogo_svg, (size_t) BinaryData::qvzlogo_svgSize);
    setSize (1000, 680);

    setUpSignedOutScreen();

    for (auto* child : std::initializer_list<juce::Component*> {
             &submitButton, &switchModeButton, &forgotButton, &newsletterToggle, &viewport, &newsViewport, &detailPanel,
             &pluginsButton, &reaktorButton, &updatesButton, &newsButton, &shopButton,
             &supportButton, &signOutButton, &allButton, &installedButton, &availableButton })
        addChildComponent (child);

    detailPanel.onClose = [this] { closeDetailPanel(); };

    setUpSignedInScreen();
    setUpQuitQuestion();

    // Buttons take the focus from Tab only, so the focus ring marks keyboard use.
    for (auto* b : std::initializer_list<juce::Button*> {
             &submitButton, &switchModeButton, &forgotButton, &newsletterToggle, &pluginsButton,
             &reaktorButton, &updatesButton, &newsButton, &shopButton, &supportButton, &signOutButton,
             &allButton, &installedButton, &availableButton })
        b->setMouseClickGrabsKeyboardFocus (false);

    juce::Desktop::getInstance().addFocusChangeListener (this);
    addMouseListener (&pressWatcher, true);
    parentHierarchyChanged();

    gridStale = true;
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
    logo.reset();
    folderButtons.clear();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (controller.takeAccountCreated())
        onAccountCreated();
    else
        rebuild();
}

void MainComponent::rebuild()
{
    state = controller.getState();
    const bool signedIn = state->signedIn;

    if (wasSignedIn && ! signedIn)
        forgetSignedInState();

    wasSignedIn = signedIn;

    updateSignedOutVisibility (signedIn);
    updateSignedInVisibility (signedIn);

    if (! signedIn)
    {
        folderButtons.clear();
        repaint();
    }
    else
    {
        rebuildSignedIn();
    }

    ensureFocus();
}

void MainComponent::forgetSignedInState()
{
    // Nothing of the last account may stay usable or visible for the next person: the panel
    // (whose buttons would act without a session) and the passwords go; the e-mail stays.
    detailPanel.setVisible (false);
    panelOpenerId.clear();
    if (fields != nullptr)
    {
        fields->password.clear();
        fields->confirm.clear();
    }

    outcomeText.clear();
    installedVersions.clear();
    installedVersionsKnown = false;
    catalogue.reset();
    grid.setProducts (juce::Array<Product>());
    scrollViewsToTop();
    gridStale = true;
    // The signed-out screen paints over the whole window: the next signed-in screen must too.
    shownChrome.clear();
}

void MainComponent::closeDetailPanel()
{
    const bool focusWasInPanel = detailPanel.hasKeyboardFocus (true);
    detailPanel.setVisible (false);

    // Back to the card that opened it, for a keyboard user.
    if (focusWasInPanel && panelOpenerId.isNotEmpty())
        if (auto* card = grid.revealProduct (panelOpenerId))
            card->grabKeyboardFocus();

    panelOpenerId.clear();
    ensureFocus();
}

//==============================================================================
namespace
{
/** Tab order of the screen now shown, as the main component lists it; wraps at both ends. */
class ScreenTraverser : public juce::ComponentTraverser
{
public:
    explicit ScreenTraverser (MainComponent& m) : mc (m) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return mc.defaultFocus(); }
    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return mc.focusOrder(); }

private:
    juce::Component* step (juce::Component* current, int direction) { return mc.stepFocus (current, direction); }

    MainComponent& mc;
};

bool takesFocusNow (juce::Component* c)
{
    return c != nullptr && c->isShowing() && c->isEnabled() && c->getWantsKeyboardFocus();
}

/** Scrolls a viewport so that the direct child of its content holding the focus is in view. */
void scrollIntoView (juce::Viewport& viewport, juce::Component& content, juce::Component& focused)
{
    if (! content.isParentOf (&focused))
        return;

    auto* item = &focused;

    while (item->getParentComponent() != &content)
        item = item->getParentComponent();

    const auto top = viewport.getViewPositionY();
    const auto height = viewport.getViewHeight();
    const auto bounds = item->getBounds();

    if (bounds.getY() < top)
        viewport.setViewPosition (0, juce::jmax (0, bounds.getY() - 8));
    else if (bounds.getBottom() > top + height)
        viewport.setViewPosition (0, bounds.getBottom() - height + 8);
}
} // namespace

std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<ScreenTraverser> (*this);
}

std::vector<juce::Component*> MainComponent::focusOrder()
{
    std::vector<juce::Component*> all;

    if (tearingDown)
        return all;

    if (quitQuestion.isVisible())
        all = { &quitQuestion.quitButton, &quitQuestion.stayButton };
    else if (! state->signedIn)
    {
        if (fields != nullptr)
            all = { &fields->email, &fields->password, &fields->confirm };

        all.insert (all.end(), { &newsletterToggle, &submitButton, &switchModeButton, &forgotButton });
    }
    else
    {
        all = { &pluginsButton, &updatesButton, &newsButton, &reaktorButton, &shopButton,
                &supportButton, &signOutButton, &allButton, &installedButton, &availableButton };

        if (detailPanel.isVisible())
        {
            all.push_back (&detailPanel);

            for (auto& b : detailPanel.getButtons())
                all.push_back (b.get());
        }

        if (newsMode)
        {
            for (auto* item : newsView.getItemComponents())
                all.push_back (item);
        }
        else
        {
            for (auto& card : grid.getCards())
            {
                all.push_back (card.get());

                for (auto& b : card->getButtons())
                    all.push_back (b.get());
            }
        }

        for (auto* b : folderButtons)
            all.push_back (b);
    }

    all.erase (std::remove_if (all.begin(), all.end(), [] (juce::Component* c) { return ! takesFocusNow (c); }),
               all.end());
    return all;
}

juce::Component* MainComponent::stepFocus (juce::Component* current, int direction)
{
    // Only the cards near the view exist. From a card, its own card comes into view first, so
    // that its neighbours exist; coming into the grid from outside starts at its first (or
    // last) product, wherever the view was scrolled.
    const bool fromGrid = current != nullptr && grid.isParentOf (current);

    if (fromGrid)
        grid.revealCardOf (*current);

    const auto order = focusOrder();

    if (order.empty())
        return nullptr;

    const auto n = (int) order.size();
    const auto it = std::find (order.begin(), order.end(), current);
    auto* target = it == order.end() ? (direction > 0 ? order.front() : order.back())
                                     : order[(size_t) (((int) (it - order.begin()) + direction + n) % n)];

    if (fromGrid || ! grid.isParentOf (target))
        return target;

    auto* card = grid.reveal (direction > 0 ? 0 : grid.getNumProducts() - 1);

    if (card == nullptr)
        return target;

    if (direction < 0)
        for (auto b = card->getButtons().rbegin(); b != card->getButtons().rend(); ++b)
            if (takesFocusNow (b->get()))
                return b->get();

    return card;
}

juce::Component* MainComponent::defaultFocus()
{
    if (tearingDown)
        return nullptr;

    juce::Component* choice = nullptr;

    if (quitQuestion.isVisible())
        choice = &quitQuestion.stayButton;
    else if (! state->signedIn)
        choice = fields != nullptr ? &fields->email : nullptr;
    else if (detailPanel.isVisible())
        choice = &detailPanel;
    else
        choice = newsMode                      ? &newsButton
                 : filter == showUpdates       ? &updatesButton
                 : category == reaktorCategory ? &reaktorButton
                                               : &pluginsButton;

    if (takesFocusNow (choice))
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

    if (key == juce::KeyPress::escapeKey && quitQuestion.isVisible())
    {
        dismissQuitQuestion();
        return true;
    }

    if (key == juce::KeyPress::escapeKey && detailPanel.isVisible())
    {
        closeDetailPanel();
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

    if (! isParentOf (focused))
        return;

    scrollIntoView (viewport, grid, *focused);
    scrollIntoView (newsViewport, newsView, *focused);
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

void MainComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (Palette::window);

    g.setColour (Palette::sidebar);
    g.fillRect (0, 0, w, 44);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), w - 44, 0, 44, 44,
                juce::Justification::centred, true);

    if (state->signedIn)
        paintSignedInScreen (g);
    else
        paintSignedOutScreen (g);
}

void MainComponent::resized()
{
    quitQuestion.setBounds (getLocalBounds());
    layOutSignedOutScreen();
    layOutSignedInScreen();
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const auto w = getWidth();
    dragFromTitleBar = false;

    if (pos.x >= w - 44 && pos.x < w && pos.y >= 0 && pos.y < 44)
    {
        if (onQuitRequested)
            onQuitRequested();
        return;
    }

    if (state->signedIn && state->offline && offlineNoteBounds().contains (pos))
    {
        controller.refreshNow();
        return;
    }

    if (pos.y < 44)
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
