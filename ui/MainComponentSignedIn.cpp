#include "ui/MainComponent.h"
#include "text/Translate.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
// The signed-in screen: sidebar, filters, product grid, footer.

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
} // namespace

void MainComponent::setUpSignedInScreen()
{
    viewport.setViewedComponent (&grid, false);
    grid.onOpen = [this] (ProductCard& card, const Product& clicked) {
        const bool fromKeyboard = card.hasKeyboardFocus (true);
        panelOpenerId = fromKeyboard ? clicked.id : juce::String();
        detailPanel.show (clicked, state, fromKeyboard);
    };
    viewport.setScrollBarsShown (true, false, false, false);
    newsViewport.setViewedComponent (&newsView, false);
    newsViewport.setScrollBarsShown (true, false, false, false);

    makeFlat (pluginsButton, 13, "plugins", true);
    makeFlat (reaktorButton, 12, "reaktor", true);
    makeFlat (updatesButton, 12, "updates", true);
    makeFlat (newsButton, 12, "news", true);
    makeFlat (shopButton, 12, "shop", true);
    makeFlat (supportButton, 12, "support", true);
    makeFlat (signOutButton, 12, "signout", true);

    for (auto* b : { &allButton, &installedButton, &availableButton })
        makeFlat (*b, 13, nullptr, false, true);

    auto showView = [this] (bool news, int newCategory, int newFilter) {
        scrollViewsToTop();
        newsMode = news;
        category = newCategory;
        filter = newFilter;
        updateToggleStates();
        gridStale = true;
        rebuild();
    };

    pluginsButton.onClick = [showView] { showView (false, pluginsCategory, showAll); };
    reaktorButton.onClick = [showView] { showView (false, reaktorCategory, showAll); };
    updatesButton.onClick = [this, showView] { showView (false, category, showUpdates); };

    newsButton.onClick = [this] {
        newsMode = true;
        controller.markNewsSeen();
        setFilter (filter);
    };

    allButton.onClick = [this] { setFilter (showAll); };
    installedButton.onClick = [this] { setFilter (showInstalled); };
    availableButton.onClick = [this] { setFilter (showAvailable); };

    shopButton.onClick = [this] { openUrl (juce::URL (PELLORY_SHOP_URL)); };
    supportButton.onClick = [this] { openUrl (juce::URL ("mailto:" PELLORY_SUPPORT_EMAIL)); };

    signOutButton.onClick = [this] {
        controller.signOut();
        rebuild();
    };

    updateToggleStates();
}

void MainComponent::scrollViewsToTop()
{
    // Each view opens at its top: the viewports are shared between views.
    viewport.setViewPosition (0, 0);
    newsViewport.setViewPosition (0, 0);
}

void MainComponent::setFilter (int newFilter)
{
    scrollViewsToTop();
    filter = newFilter;
    updateToggleStates();
    gridStale = true;
    rebuild();
}

bool MainComponent::isProductShown (const Product& product) const
{
    return isProductShown (product, *state->installed);
}

bool MainComponent::isProductShown (const Product& product, const std::map<juce::String, juce::String>& installed) const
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

void MainComponent::updateToggleStates()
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

void MainComponent::updateSignedInVisibility (bool signedIn)
{
    for (auto* b : { &pluginsButton, &reaktorButton, &updatesButton, &newsButton, &shopButton,
                     &supportButton, &signOutButton })
        b->setVisible (signedIn);

    const bool filtersShown = signedIn && filter != showUpdates && ! newsMode;

    for (auto* b : { &allButton, &installedButton, &availableButton })
        b->setVisible (filtersShown);

    viewport.setVisible (signedIn && ! newsMode);
    newsViewport.setVisible (signedIn && newsMode);
}

void MainComponent::rebuildSignedIn()
{
    // Cards and views share the state's catalogue; new cards start from this state.
    catalogueSeen = state->catalogueGeneration;
    catalogue = state->catalogue;
    grid.setState (state);

    const auto& products = *catalogue;
    const auto& installed = *state->installed;
    noteOutcomes (products, installed);

    // The open panel follows the catalogue too.
    if (detailPanel.isVisible())
        for (const auto& p : products)
            if (p.id == detailPanel.getProduct().id)
                detailPanel.update (p);

    std::vector<int> shown;

    for (int i = 0; i < products.size(); ++i)
        if (isProductShown (products.getReference (i), installed))
            shown.push_back (i);

    if (gridStale || ! grid.showsTheSame (catalogue, shown))
    {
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

        gridStale = false;
        grid.setProducts (catalogue, std::move (shown));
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

    newsView.update (state->news);

    // The footer keeps its buttons while the folder list is unchanged: rebuilding them at
    // every broadcast would swallow a click whose press and release straddle one.
    const auto& folders = state->installFolders;

    bool sameFolders = folderButtons.size() == folders.size();

    for (int i = 0; sameFolders && i < folders.size(); ++i)
        sameFolders = folderButtons[i]->getButtonText() == folders[i];

    if (! sameFolders)
    {
        folderButtons.clear();

        for (const auto& path : folders)
        {
            auto* button = folderButtons.add (std::make_unique<juce::TextButton> (path));
            makeFlat (*button, 10);
            button->setMouseClickGrabsKeyboardFocus (false);
            button->onClick = [this, path] { openFolder (juce::File (path)); };
            // Just under the panel: a long path must not be drawn over an open panel.
            addAndMakeVisible (button, getIndexOfChildComponent (&detailPanel));
        }
    }

    resized();
    grid.refreshCards (state);

    if (detailPanel.isVisible())
        detailPanel.refresh (state);

    // The cards and the panel repaint themselves when theirs changed; the screen's own
    // painting only when it did, or every card would be painted again at every broadcast.
    const auto chrome = signedInChrome();

    if (chrome != shownChrome)
    {
        shownChrome = chrome;
        repaint();
    }
}

juce::String MainComponent::signedInChrome() const
{
    // Everything paintSignedInScreen reads but the outcome, which repaints itself.
    juce::String key;
    key << (newsMode ? "n" : "-") << filter << category << (state->unseenNews ? "u" : "-")
        << (state->offline ? "o" : "-") << (catalogue == nullptr || catalogue->isEmpty() ? "e" : "-")
        << (grid.getNumProducts() == 0 ? "g" : "-") << ":" << getWidth() << "x" << getHeight() << ":"
        << (folderButtons.isEmpty() ? -1 : folderButtons[0]->getX());
    return key;
}

void MainComponent::layOutSignedInScreen()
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
}

void MainComponent::layOutGrid()
{
    grid.layOut (juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness()), viewport.getHeight());
}

void MainComponent::layOutNews()
{
    const auto needed = NewsView::contentHeight (state->news->size());
    const auto height = newsViewport.getHeight();
    const auto width = newsViewport.getWidth() - (needed > height ? newsViewport.getScrollBarThickness() : 0);
    newsView.setSize (juce::jmax (0, width), juce::jmax (height, needed));
}

void MainComponent::noteOutcomes (const juce::Array<Product>& products, const std::map<juce::String, juce::String>& installed)
{
    // Outcomes are read from the registry, so an install that starts and ends between two
    // broadcasts is reported too; a product new to the catalogue has nothing to compare.
    // While a job runs its product keeps the version seen before it: the registry is written
    // just before the job ends, and the change is reported once the job has ended.
    // Nothing can be reported unless installed.json, the catalogue or a job moved: a view switch
    // must not walk the whole catalogue here.
    const bool running = state->hasRunningJobs();

    if (installedVersionsKnown && ! running && ! jobsRanAtLastNote && installed == installedAtLastNote
        && catalogueSeen == catalogueAtLastNote)
        return;

    jobsRanAtLastNote = running;
    installedAtLastNote = installed;
    catalogueAtLastNote = catalogueSeen;
    std::map<juce::String, juce::String> now;

    for (const auto& p : products)
    {
        const auto before = installedVersions.find (p.id);
        const auto recorded = installed.find (p.id);
        now[p.id] = before != installedVersions.end() && state->jobOf (p.id).running
                        ? before->second
                    : recorded != installed.end() ? recorded->second
                                                  : juce::String();
    }

    if (installedVersionsKnown)
    {
        for (const auto& p : products)
        {
            const auto before = installedVersions.find (p.id);

            if (before == installedVersions.end() || before->second == now[p.id])
                continue;

            const auto& after = now[p.id];
            const auto ending = before->second.isEmpty() ? TRANS (" » installé.")
                                : after.isEmpty()        ? TRANS (" » désinstallé.")
                                                         : TRANS (" » mis à jour.");
            showOutcome (TRANS ("« ") + p.name + ending);
        }
    }

    installedVersions = std::move (now);
    installedVersionsKnown = true;
}

void MainComponent::showOutcome (const juce::String& text)
{
    outcomeText = text;
    outcomeShownAt = juce::Time::getMillisecondCounter();
    // The line sits in the title strip; the rest of the screen has not changed.
    repaint (0, 0, getWidth(), 56);

    outcomeExpiry.onExpiry = [this] { repaint (0, 0, getWidth(), 56); };
    outcomeExpiry.startTimer (outcomeDurationMs + 50);
}

juce::Rectangle<int> MainComponent::badgeBounds() const
{
    // The badge keeps its right end and shrinks, never over the (bold) label.
    const auto labelEnd = 16 + 26 + textWidth (uiFont (12.0f, true), newsButton.getButtonText());
    const auto badgeText = textWidth (uiFont (8.0f, true), TRANS ("Nouveau"));
    const auto width = juce::jmax (badgeText + 12, juce::jmin (62, 184 - (labelEnd + 6)));
    return { 184 - width, 189, width, 16 };
}

void MainComponent::paintSignedInScreen (juce::Graphics& g)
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
        g.drawText (catalogue == nullptr || catalogue->isEmpty() ? TRANS ("Aucun produit pour le moment.")
                                                                 : TRANS ("Rien à afficher ici."),
                    200, 96, w - 200, h - 96, juce::Justification::centred, true);
}

} // namespace pellory
