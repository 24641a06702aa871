#include "ui/LibraryScreen.h"
#include "text/Translate.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include "text/SearchText.h"
#include <BinaryData.h>

namespace pellory
{
namespace
{
void makeFlat (juce::TextButton& button, int size, const char* icon = nullptr, bool left = false, bool underline = false)
{
    auto& props = button.getProperties();
    props.set ("flat", true);
    props.set ("size", size);

    if (icon != nullptr)
        props.set ("icon", juce::String (icon));

    if (left)
        props.set ("left", true);

    if (underline)
        props.set ("underline", true);
}

int textWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return (int) juce::GlyphArrangement::getStringWidth (font, text);
#else
    return (int) font.getStringWidthFloat (text);
#endif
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

LibraryScreen::LibraryScreen (HubActions& a)
    : Screen (a),
      newsButton (TRANS ("Nouveautés")),
      supportButton (TRANS ("Support")),
      pluginsButton (TRANS ("Plugins")),
      reaktorButton (TRANS ("Ensembles Reaktor")),
      updatesButton (TRANS ("Mises à jour")),
      shopButton (TRANS ("Boutique")),
      allButton (TRANS ("Tous")),
      installedButton (TRANS ("Installés")),
      availableButton (TRANS ("Disponibles")),
      signOutButton (TRANS ("Se déconnecter"))
{
    setComponentID ("libraryScreen");
    logo = juce::Drawable::createFromImageData (BinaryData::qvzlogo_svg, (size_t) BinaryData::qvzlogo_svgSize);

    for (auto* child : std::initializer_list<juce::Component*> {
             &viewport, &newsViewport, &detailPanel, &pluginsButton, &reaktorButton, &updatesButton, &newsButton,
             &shopButton, &supportButton, &signOutButton, &allButton, &installedButton, &availableButton, &searchField })
        addChildComponent (child);

    const std::pair<juce::Component*, const char*> ids[] = {
        { &pluginsButton,   "plugins"      },
        { &reaktorButton,   "reaktor"      },
        { &updatesButton,   "updates"      },
        { &newsButton,      "news"         },
        { &shopButton,      "shop"         },
        { &supportButton,   "support"      },
        { &signOutButton,   "signOut"      },
        { &allButton,       "all"          },
        { &installedButton, "installed"    },
        { &availableButton, "available"    },
        { &grid,            "grid"         },
        { &viewport,        "gridViewport" },
        { &newsView,        "newsView"     },
        { &newsViewport,    "newsViewport" },
        { &detailPanel,     "detailPanel"  },
        { &searchField,     "search"       },
    };

    for (const auto& [component, id] : ids)
        component->setComponentID (id);

    // Buttons take the focus from Tab only, so the focus ring marks keyboard use.
    for (auto* b : { &pluginsButton, &reaktorButton, &updatesButton, &newsButton, &shopButton, &supportButton,
                     &signOutButton, &allButton, &installedButton, &availableButton })
        b->setMouseClickGrabsKeyboardFocus (false);

    detailPanel.onClose = [this] { closeDetailPanel(); };
    detailPanel.addKeyListener (&searchFirst);

    viewport.setViewedComponent (&grid, false);
    grid.onOpen = [this] (ProductCard& card, const Product& clicked) {
        const bool fromKeyboard = card.hasKeyboardFocus (true);
        panelOpenerId = fromKeyboard ? clicked.id : juce::String();
        detailPanel.show (clicked, state, fromKeyboard);
    };
    viewport.setScrollBarsShown (true, false, false, false);
    newsViewport.setViewedComponent (&newsView, false);
    newsViewport.setScrollBarsShown (true, false, false, false);
    newsView.openLink = [this] (const juce::URL& url) { actions.openLink (url); };

    makeFlat (pluginsButton, 13, "plugins", true);
    makeFlat (reaktorButton, 12, "reaktor", true);
    makeFlat (updatesButton, 12, "updates", true);
    makeFlat (newsButton, 12, "news", true);
    makeFlat (shopButton, 12, "shop", true);
    makeFlat (supportButton, 12, "support", true);
    makeFlat (signOutButton, 12, "signout", true);

    for (auto* b : { &allButton, &installedButton, &availableButton })
        makeFlat (*b, 13, nullptr, false, true);

    pluginsButton.onClick = [this] { showView (false, pluginsCategory, showAll); };
    reaktorButton.onClick = [this] { showView (false, reaktorCategory, showAll); };
    updatesButton.onClick = [this] { showView (false, category, showUpdates); };

    newsButton.onClick = [this] {
        newsMode = true;
        actions.markNewsSeen();
        setFilter (filter);
    };

    allButton.onClick = [this] { setFilter (showAll); };
    installedButton.onClick = [this] { setFilter (showInstalled); };
    availableButton.onClick = [this] { setFilter (showAvailable); };

    shopButton.onClick = [this] { actions.openLink (juce::URL (PELLORY_SHOP_URL)); };
    supportButton.onClick = [this] { actions.openLink (juce::URL ("mailto:" PELLORY_SUPPORT_EMAIL)); };
    signOutButton.onClick = [this] { actions.signOut(); };
    searchField.onChange = [this] { searchChanged(); };

    updateToggleStates();
}

LibraryScreen::~LibraryScreen()
{
    detailPanel.removeKeyListener (&searchFirst);

    // The children leave while everything they may refer to still exists.
    removeAllChildren();
    folderButtons.clear();
}

//==============================================================================
void LibraryScreen::setState (std::shared_ptr<const HubState> newState)
{
    const auto before = std::move (state);
    state = std::move (newState);

    if (before->signedIn && ! state->signedIn)
        forgetSignedInState();

    updateVisibility();

    if (state->signedIn)
        rebuild (before.get());
    else
        folderButtons.clear();
}

void LibraryScreen::showView (bool news, int newCategory, int newFilter)
{
    scrollViewsToTop();
    newsMode = news;
    category = newCategory;
    filter = newFilter;
    updateToggleStates();
    updateVisibility();
    viewChanged = true;
    rebuild (state.get());
    focusNeeded();
}

void LibraryScreen::setFilter (int newFilter)
{
    showView (newsMode, category, newFilter);
}

void LibraryScreen::scrollViewsToTop()
{
    // Each view opens at its top: the viewports are shared between views.
    viewport.setViewPosition (0, 0);
    newsViewport.setViewPosition (0, 0);
}

void LibraryScreen::forgetSignedInState()
{
    // Nothing of the last account may stay usable or visible for the next person: the panel,
    // whose buttons would act without a session, goes.
    detailPanel.setVisible (false);
    panelOpenerId.clear();
    outcomeText.clear();
    reportedVersions.clear();
    reportedVersionsKnown = false;
    grid.setProducts (juce::Array<Product>());
    searchField.setText ({});
    updateAllButton.reset();
    searchedCatalogue.reset();
    foldedTexts.clear();
    scrollViewsToTop();
    viewChanged = true;
}

void LibraryScreen::closeDetailPanel()
{
    const bool focusWasInPanel = detailPanel.hasKeyboardFocus (true);
    detailPanel.setVisible (false);

    // Back to the card that opened it, for a keyboard user.
    if (focusWasInPanel && panelOpenerId.isNotEmpty())
        if (auto* card = grid.revealProduct (panelOpenerId))
            card->grabKeyboardFocus();

    panelOpenerId.clear();
    focusNeeded();
}

bool LibraryScreen::isShownIn (int filter, int category, const Product& product,
                               const std::map<juce::String, juce::String>& installed)
{
    if (filter != showUpdates && (product.category == "reaktor") != (category == reaktorCategory))
        return false;

    if (filter == showAll)
        return true;

    const auto found = installed.find (product.id);
    const auto shown = HubState::installStateFor (product, found != installed.end() ? found->second : juce::String());

    switch (filter)
    {
        case showInstalled:
            return shown == InstallState::installed || shown == InstallState::updateAvailable;
        case showAvailable:
            return shown == InstallState::unavailable || shown == InstallState::notInstalled;
        case showUpdates:
            return shown == InstallState::updateAvailable;
        default:
            return false;
    }
}

bool LibraryScreen::isProductShown (const Product& product) const
{
    return isShownIn (filter, category, product, *state->installed);
}

void LibraryScreen::updateToggleStates()
{
    const auto n = juce::dontSendNotification;
    const bool inGrid = ! newsMode && filter != showUpdates;

    pluginsButton.setToggleState (inGrid && category == pluginsCategory, n);
    reaktorButton.setToggleState (inGrid && category == reaktorCategory, n);
    updatesButton.setToggleState (! newsMode && filter == showUpdates, n);
    newsButton.setToggleState (newsMode, n);
    allButton.setToggleState (filter == showAll, n);
    installedButton.setToggleState (filter == showInstalled, n);
    availableButton.setToggleState (filter == showAvailable, n);
}

void LibraryScreen::updateVisibility()
{
    const bool signedIn = state->signedIn;

    for (auto* b : { &pluginsButton, &reaktorButton, &updatesButton, &newsButton, &shopButton,
                     &supportButton, &signOutButton })
        b->setVisible (signedIn);

    const bool filtersShown = signedIn && filter != showUpdates && ! newsMode;

    for (auto* b : { &allButton, &installedButton, &availableButton })
        b->setVisible (filtersShown);

    searchField.setVisible (signedIn && searchShown());
    viewport.setVisible (signedIn && ! newsMode);
    newsViewport.setVisible (signedIn && newsMode);
}

void LibraryScreen::rebuild (const HubState* before)
{
    const bool gridWasEmpty = grid.getNumProducts() == 0;
    const auto& products = *state->catalogue;

    // Cards and views share the state's catalogue; new cards start from this state.
    grid.setState (state);
    noteOutcomes (before);

    // The open panel follows the catalogue too.
    if (detailPanel.isVisible())
        for (const auto& p : products)
            if (p.id == detailPanel.getProduct().id)
                detailPanel.update (p);

    showGrid();
    showUpdateAll();
    newsView.update (state->news);

    const bool foldersChanged = before == nullptr || before->installFolders != state->installFolders
                                || folderButtons.size() != state->installFolders.size();
    showFolders();

    resized();
    grid.refreshCards (state);

    if (detailPanel.isVisible())
        detailPanel.refresh (state);

    // The cards and the panel repaint themselves when theirs changed; the screen's own
    // painting only when it did, or every card would be painted again at every broadcast.
    const bool chromeChanged = viewChanged || before == nullptr || before->unseenNews != state->unseenNews
                               || before->offline != state->offline
                               || before->catalogue->isEmpty() != state->catalogue->isEmpty()
                               || gridWasEmpty != (grid.getNumProducts() == 0) || foldersChanged;

    if (chromeChanged)
    {
        viewChanged = false;
        repaint();
    }
}

void LibraryScreen::showGrid()
{
    const auto& products = *state->catalogue;
    const auto& installed = *state->installed;
    std::vector<int> shown;

    for (int i = 0; i < products.size(); ++i)
        if (isShownIn (filter, category, products.getReference (i), installed) && matchesSearch (i))
            shown.push_back (i);

    if (grid.showsTheSame (state->catalogue, shown))
        return;

    // A keyboard user stays on the same product (and the same button of it).
    juce::String focusedId;
    int focusedButton = -1;

    for (auto& card : grid.getCards())
    {
        if (! card->hasKeyboardFocus (true))
            continue;

        focusedId = card->getProduct().id;

        for (size_t i = 0; i < card->getButtons().size(); ++i)
            if (card->getButtons()[i]->hasKeyboardFocus (false))
                focusedButton = (int) i;
    }

    grid.setProducts (state->catalogue, std::move (shown));
    resized();

    if (focusedId.isNotEmpty())
    {
        if (auto* card = grid.revealProduct (focusedId))
        {
            const auto& buttons = card->getButtons();

            if (focusedButton >= 0 && (size_t) focusedButton < buttons.size())
                buttons[(size_t) focusedButton]->grabKeyboardFocus();
            else if (! card->hasKeyboardFocus (true))
                card->grabKeyboardFocus();
        }
    }
}

namespace
{
/** The catalogue's products with an update, and the ids of those whose update runs. */
struct Updates
{
    juce::Array<Product> waiting; // no job on them
    juce::StringArray running; // their update runs
    int withUpdate = 0; // an uninstall under way counts here only
    int count() const noexcept { return withUpdate; }
};

Updates updatesOf (const HubState& state)
{
    Updates updates;

    for (const auto& p : *state.catalogue)
    {
        if (state.installStateOf (p) != InstallState::updateAvailable)
            continue;

        ++updates.withUpdate;
        const auto job = state.jobOf (p.id);

        if (! job.running)
            updates.waiting.add (p);
        else if (! job.removing)
            updates.running.add (p.id);
    }

    return updates;
}
} // namespace

void LibraryScreen::showUpdateAll()
{
    const bool inUpdatesView = state->signedIn && ! newsMode && filter == showUpdates;
    const auto updates = inUpdatesView ? updatesOf (*state) : Updates {};

    if (updates.count() == 0)
    {
        updateAllButton.reset();
        return;
    }

    const bool cancels = ! updates.running.isEmpty();
    const auto label = cancels ? TRANS ("Annuler tout")
                               : TRANS ("Tout mettre à jour (%1)").replace ("%1", juce::String (updates.count()));

    if (updateAllButton == nullptr || cancels != updateAllCancels)
    {
        // Made anew in place of the other: deaf to the second click of a double click.
        const bool hadFocus = updateAllButton != nullptr && updateAllButton->hasKeyboardFocus (false);
        const bool inPlaceOfAnother = updateAllButton != nullptr;
        updateAllButton = std::make_unique<ActionButton> (label, inPlaceOfAnother);
        updateAllButton->setComponentID ("updateAll");
        updateAllButton->getProperties().set ("primary", ! cancels);
        updateAllButton->onClick = [this] { updateAllPressed(); };
        updateAllCancels = cancels;
        addAndMakeVisible (*updateAllButton);
        layOutUpdateAll();

        if (hadFocus)
            updateAllButton->grabKeyboardFocus();
    }
    else if (updateAllButton->getButtonText() != label)
    {
        updateAllButton->setButtonText (label);
        layOutUpdateAll();
    }
}

void LibraryScreen::updateAllPressed()
{
    // From the state now, not the one the label was made from.
    const auto updates = updatesOf (*state);

    if (! updates.running.isEmpty())
    {
        for (const auto& id : updates.running)
            actions.cancelJob (id);
    }
    else
    {
        // All at once: the job pool runs three, the others wait as "Préparation".
        for (const auto& p : updates.waiting)
            actions.install (p);
    }
}

void LibraryScreen::layOutUpdateAll()
{
    if (updateAllButton == nullptr)
        return;

    const auto width = textWidth (uiFont (10.0f, true), updateAllButton->getButtonText()) + 40;
    const auto gridRight = viewport.getX() + grid.boundsOf (grid.getColumns() - 1).getRight();
    updateAllButton->setBounds (gridRight - width, 52, width, 30);
}

void LibraryScreen::searchChanged()
{
    const auto query = foldForSearch (searchField.getText().trim());

    if (query == foldedQuery)
        return;

    foldedQuery = query;

    if (! state->signedIn)
        return;

    scrollViewsToTop();
    rebuild (state.get());
}

bool LibraryScreen::matchesSearch (int index)
{
    if (foldedQuery.isEmpty() || ! searchShown())
        return true;

    // Folded once per catalogue: a keystroke then costs one look per product.
    if (searchedCatalogue != state->catalogue)
    {
        searchedCatalogue = state->catalogue;
        foldedTexts.clear();
        foldedTexts.reserve ((size_t) searchedCatalogue->size());

        for (const auto& p : *searchedCatalogue)
            foldedTexts.push_back (foldForSearch (p.name + "\n" + p.tagline));
    }

    return matchesFolded (foldedTexts[(size_t) index], foldedQuery);
}

void LibraryScreen::showFolders()
{
    // The footer keeps its buttons while the folder list is unchanged: rebuilding them at
    // every broadcast would swallow a click whose press and release straddle one.
    const auto& folders = state->installFolders;
    bool sameFolders = folderButtons.size() == folders.size();

    for (int i = 0; sameFolders && i < folders.size(); ++i)
        sameFolders = folderButtons[i]->getButtonText() == folders[i];

    if (sameFolders)
        return;

    folderButtons.clear();

    for (const auto& path : folders)
    {
        auto* button = folderButtons.add (std::make_unique<juce::TextButton> (path));
        makeFlat (*button, 10);
        button->setComponentID ("folder");
        button->setMouseClickGrabsKeyboardFocus (false);
        button->onClick = [this, path] { actions.openFolder (juce::File (path)); };
        // Just under the panel: a long path must not be drawn over an open panel.
        addAndMakeVisible (button, getIndexOfChildComponent (&detailPanel));
    }
}

void LibraryScreen::noteOutcomes (const HubState* before)
{
    // Outcomes are read from the registry, so an install that starts and ends between two
    // broadcasts is reported too; a product new to the catalogue has nothing to compare.
    // While a job runs its product keeps the version seen before it: the registry is written
    // just before the job ends, and the change is reported once the job has ended.
    // Nothing can be reported unless installed.json, the catalogue or a job moved: a view switch
    // must not walk the whole catalogue here.
    if (reportedVersionsKnown && before != nullptr && ! state->hasRunningJobs() && ! before->hasRunningJobs()
        && *before->installed == *state->installed && before->catalogueGeneration == state->catalogueGeneration)
        return;

    const auto& products = *state->catalogue;
    const auto& installed = *state->installed;
    std::map<juce::String, juce::String> now;

    for (const auto& p : products)
    {
        const auto reported = reportedVersions.find (p.id);
        const auto recorded = installed.find (p.id);
        now[p.id] = reported != reportedVersions.end() && state->jobOf (p.id).running ? reported->second
                    : recorded != installed.end()                                     ? recorded->second
                                                                                      : juce::String();
    }

    if (reportedVersionsKnown)
    {
        for (const auto& p : products)
        {
            const auto reported = reportedVersions.find (p.id);

            if (reported == reportedVersions.end() || reported->second == now[p.id])
                continue;

            const auto& after = now[p.id];
            const auto ending = reported->second.isEmpty() ? TRANS (" » installé.")
                                : after.isEmpty()          ? TRANS (" » désinstallé.")
                                                           : TRANS (" » mis à jour.");
            showOutcome (TRANS ("« ") + p.name + ending);
        }
    }

    reportedVersions = std::move (now);
    reportedVersionsKnown = true;
}

void LibraryScreen::showOutcome (const juce::String& text)
{
    outcomeText = text;
    outcomeShownAt = juce::Time::getMillisecondCounter();
    // The line sits in the title strip; the rest of the screen has not changed.
    repaint (0, 0, getWidth(), 56);

    outcomeExpiry.onExpiry = [this] { repaint (0, 0, getWidth(), 56); };
    outcomeExpiry.startTimer (outcomeDurationMs + 50);
}

//==============================================================================
std::vector<juce::Component*> LibraryScreen::focusOrder()
{
    std::vector<juce::Component*> all = { &pluginsButton, &updatesButton, &newsButton, &reaktorButton,
                                          &shopButton, &supportButton, &signOutButton, &allButton,
                                          &installedButton, &availableButton, updateAllButton.get(),
                                          &searchField.focusTarget() };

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

    return focusableOnly (std::move (all));
}

juce::Component* LibraryScreen::preferredFocus()
{
    if (detailPanel.isVisible())
        return &detailPanel;

    return newsMode                      ? &newsButton
           : filter == showUpdates       ? &updatesButton
           : category == reaktorCategory ? &reaktorButton
                                         : &pluginsButton;
}

juce::Component* LibraryScreen::stepFocus (juce::Component* current, int direction)
{
    // Only the cards near the view exist. From a card, its own card comes into view first, so
    // that its neighbours exist; coming into the grid from outside starts at its first (or
    // last) product, wherever the view was scrolled.
    const bool fromGrid = current != nullptr && grid.isParentOf (current);

    if (fromGrid)
        grid.revealCardOf (*current);

    auto* target = Screen::stepFocus (current, direction);

    if (target == nullptr || fromGrid || ! grid.isParentOf (target))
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

bool LibraryScreen::handleKey (const juce::KeyPress& key)
{
    if (! state->signedIn)
        return false;

    if (key == juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0))
    {
        // From the updates or news view, to the grid of the category last shown.
        if (! searchShown())
            showView (false, category, showAll);

        searchField.grabKeyboardFocus();
        return true;
    }

    if (emptySearch (key))
        return true;

    if (key == juce::KeyPress::escapeKey && detailPanel.isVisible())
    {
        closeDetailPanel();
        return true;
    }

    return false;
}

bool LibraryScreen::emptySearch (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey || ! searchField.isVisible() || searchField.getText().isEmpty())
        return false;

    searchField.setText ({});
    return true;
}

void LibraryScreen::focusMoved (juce::Component& focused)
{
    scrollIntoView (viewport, grid, focused);
    scrollIntoView (newsViewport, newsView, focused);
}

//==============================================================================
bool LibraryScreen::hitTest (int x, int y)
{
    // The offline note is a button of its own; the rest of the strip drags the window, and
    // the window's close box (its right 44 px) wins where the two meet.
    if (state->signedIn && state->offline && x < getWidth() - 44 && offlineNoteBounds().contains (x, y))
        return true;

    return Screen::hitTest (x, y);
}

void LibraryScreen::mouseDown (const juce::MouseEvent& e)
{
    if (state->signedIn && state->offline && offlineNoteBounds().contains (e.getPosition()))
        actions.refreshNow();
}

void LibraryScreen::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    pluginsButton.setBounds (16, 110, 168, 30);
    updatesButton.setBounds (16, 146, 168, 30);
    newsButton.setBounds (16, 182, 168, 30);
    reaktorButton.setBounds (16, 270, 168, 30);
    shopButton.setBounds (16, h - 176, 168, 30);
    supportButton.setBounds (16, h - 104, 168, 30);
    signOutButton.setBounds (16, h - 44, 168, 30);

    allButton.setBounds (224, 52, 60, 30);
    installedButton.setBounds (294, 52, 90, 30);
    availableButton.setBounds (394, 52, 110, 30);

    detailPanel.setBounds (w - 440, 44, 440, h - 44);
    newsViewport.setBounds (200, 56, w - 200, h - 56);
    viewport.setBounds (200, 96, w - 200, h - 126);
    layOutNews();

    // Folder buttons are never toggled, so their plain width is their drawn width. They start
    // after the label, whose translation may be longer than the French one.
    const auto footerFont = uiFont (10.0f, false);
    auto x = 224 + juce::jmax (90, textWidth (footerFont, TRANS ("Installé dans")) + 8);

    for (auto* button : folderButtons)
    {
        const auto width = textWidth (footerFont, button->getButtonText()) + 20;
        button->setBounds (x, h - 30, width, 30);
        x += width + 8;
    }

    layOutGrid();

    // At the right end of the filter row, its right edge at the grid's (its last column's).
    const auto gridRight = viewport.getX() + grid.boundsOf (grid.getColumns() - 1).getRight();
    searchField.setBounds (gridRight - 220, 52, 220, 30);
    layOutUpdateAll();
}

void LibraryScreen::layOutGrid()
{
    grid.layOut (juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness()), viewport.getHeight());
}

void LibraryScreen::layOutNews()
{
    const auto needed = NewsView::contentHeight (state->news->size());
    const auto height = newsViewport.getHeight();
    const auto width = newsViewport.getWidth() - (needed > height ? newsViewport.getScrollBarThickness() : 0);
    newsView.setSize (juce::jmax (0, width), juce::jmax (height, needed));
}

juce::Rectangle<int> LibraryScreen::badgeBounds() const
{
    // The badge keeps its right end and shrinks, never over the (bold) label.
    const auto labelEnd = 16 + 26 + textWidth (uiFont (12.0f, true), newsButton.getButtonText());
    const auto badgeText = textWidth (uiFont (8.0f, true), TRANS ("Nouveau"));
    const auto width = juce::jmax (badgeText + 12, juce::jmin (62, 184 - (labelEnd + 6)));
    return { 184 - width, 189, width, 16 };
}

void LibraryScreen::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (Palette::sidebar);
    g.fillRect (0, 0, 200, h);
    g.setColour (Palette::line);
    g.fillRect (199, 0, 1, h);

    if (logo != nullptr)
        logo->drawWithin (g, { 24.0f, 20.0f, 72.0f, 56.0f },
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

    g.setColour (Palette::line);
    g.fillRect (16, 240, 168, 1);
    g.setColour (Palette::textMuted);
    g.setFont (uiFont (9.0f, true));
    g.drawText (TRANS ("GRATUIT"), 16, 246, 168, 16, juce::Justification::centredLeft, true);

    if (! newsMode && state->unseenNews)
    {
        const auto badge = badgeBounds();
        g.setColour (Palette::text);
        g.fillRoundedRectangle (badge.toFloat(), 8.0f);
        g.setColour (Palette::ink);
        g.setFont (uiFont (8.0f, true));
        g.drawText (TRANS ("Nouveau"), badge, juce::Justification::centred, true);
    }

    const auto title = newsMode                      ? TRANS ("Nouveautés")
                       : filter == showUpdates       ? TRANS ("Mises à jour")
                       : category == reaktorCategory ? TRANS ("Ensembles Reaktor")
                                                     : TRANS ("Plugins");
    g.setColour (Palette::text);
    g.setFont (uiFont (15.0f, true));
    g.drawText (title, 224, 12, 300, 30, juce::Justification::centredLeft, true);

    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));

    // The last outcome holds the line for a few seconds, then the offline note comes back.
    const bool outcomeFresh = outcomeText.isNotEmpty() && juce::Time::getMillisecondCounter() - outcomeShownAt < (juce::uint32) outcomeDurationMs;

    if (outcomeFresh)
    {
        g.setColour (Palette::text);
        g.drawText (outcomeText, w - 340, 12, 300, 30, juce::Justification::centredRight, true);
        g.setColour (Palette::textDim);
    }
    else if (state->offline)
    {
        g.drawText (TRANS ("Hors ligne · catalogue en cache"), offlineNoteBounds(),
                    juce::Justification::centredRight, true);
    }

    if (! folderButtons.isEmpty())
        g.drawText (TRANS ("Installé dans"), 224, h - 30, folderButtons[0]->getX() - 224, 30,
                    juce::Justification::centredLeft, true);

    // The grid's empty texts belong to the grid: the news view has its own.
    if (grid.getNumProducts() == 0 && ! newsMode)
        g.drawText (state->catalogue->isEmpty() ? TRANS ("Aucun produit pour le moment.")
                                                : TRANS ("Rien à afficher ici."),
                    200, 96, w - 200, h - 96, juce::Justification::centred, true);
}

} // namespace pellory
