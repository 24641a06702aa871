#include "ui/MainComponent.h"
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
    viewport.setViewedComponent (&gridContent, false);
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

    auto showView = [this] (bool news, int newCategory, int newFilter)
    {
        newsMode = news;
        category = newCategory;
        filter = newFilter;
        updateToggleStates();
        gridKey = "?";
        rebuild();
    };

    pluginsButton.onClick = [showView] { showView (false, pluginsCategory, showAll); };
    reaktorButton.onClick = [showView] { showView (false, reaktorCategory, showAll); };
    updatesButton.onClick = [this, showView] { showView (false, category, showUpdates); };

    newsButton.onClick = [this]
    {
        newsMode = true;
        controller.markNewsSeen();
        setFilter (filter);
    };

    allButton.onClick = [this] { setFilter (showAll); };
    installedButton.onClick = [this] { setFilter (showInstalled); };
    availableButton.onClick = [this] { setFilter (showAvailable); };

    shopButton.onClick = [this] { openUrl (juce::URL (PELLORY_SHOP_URL)); };
    supportButton.onClick = [this] { openUrl (juce::URL ("mailto:" PELLORY_SUPPORT_EMAIL)); };

    signOutButton.onClick = [this]
    {
        controller.signOut();
        rebuild();
    };

    updateToggleStates();
}

void MainComponent::setFilter (int newFilter)
{
    filter = newFilter;
    updateToggleStates();
    gridKey = "?";
    rebuild();
}

bool MainComponent::isProductShown (const Product& product) const
{
    if (filter != showUpdates && (product.category == "reaktor") != (category == reaktorCategory))
        return false;

    if (filter == showAll)
        return true;

    const auto state = controller.getInstallState (product);

    switch (filter)
    {
        case showInstalled: return state == InstallState::installed || state == InstallState::updateAvailable;
        case showAvailable: return state == InstallState::unavailable || state == InstallState::notInstalled;
        case showUpdates:   return state == InstallState::updateAvailable;
        default:            return false;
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
    const auto products = controller.getProducts();

    noteOutcomes (products);

    // The key carries each shown product's whole data: a newer catalogue with the same ids
    // (the fresh one after the cached one, a new release) must not leave cards acting on the
    // old copy.
    // Built in a stream that grows geometrically: appending to a juce::String reallocates it
    // to the exact size every time, which made the key quadratic in the number of products.
    juce::MemoryOutputStream keyStream;
    keyStream << filter << category << ":";
    juce::Array<Product> shown;

    for (const auto& p : products)
    {
        if (isProductShown (p))
        {
            keyStream << p.id << "@" << p.version << "#"
                      << juce::String::toHexString (productSignature (p).hashCode64()) << "|";
            shown.add (p);
        }
    }

    const auto key = keyStream.toString();

    if (key != gridKey)
    {
        // A keyboard user stays on the same product (and the same button of it).
        juce::String focusedId;
        int focusedButton = -1;

        for (auto& card : cards)
        {
            if (! card->hasKeyboardFocus (true))
                continue;

            focusedId = card->getProduct().id;

            for (size_t i = 0; i < card->getButtons().size(); ++i)
                if (card->getButtons()[i]->hasKeyboardFocus (false))
                    focusedButton = (int) i;
        }

        gridKey = key;
        cards.clear();
        gridContent.removeAllChildren();

        for (const auto& p : shown)
        {
            auto card = std::make_unique<ProductCard> (controller, p);
            auto* raw = card.get();
            card->onOpen = [this, raw] (const Product& clicked)
            {
                const bool fromKeyboard = raw->hasKeyboardFocus (true);
                panelOpenerId = fromKeyboard ? clicked.id : juce::String();
                detailPanel.show (clicked, fromKeyboard);
            };
            gridContent.addAndMakeVisible (*card);
            cards.push_back (std::move (card));
        }

        resized();

        for (auto& card : cards)
        {
            if (focusedId.isEmpty() || card->getProduct().id != focusedId)
                continue;

            const auto& buttons = card->getButtons();

            if (focusedButton >= 0 && (size_t) focusedButton < buttons.size())
                buttons[(size_t) focusedButton]->grabKeyboardFocus();
            else
                card->grabKeyboardFocus();
        }
    }

    // The open panel follows the catalogue too.
    if (detailPanel.isVisible())
        for (const auto& p : products)
            if (p.id == detailPanel.getProduct().id)
                detailPanel.update (p);

    newsView.update();

    // The footer keeps its buttons while the folder list is unchanged: rebuilding them at
    // every broadcast would swallow a click whose press and release straddle one.
    juce::StringArray folders;

    for (const auto& folder : controller.getInstaller().getTargetFolders())
        if (folder.isDirectory())
            folders.add (folder.getFullPathName());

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

    for (auto& card : cards)
        card->refresh();

    if (detailPanel.isVisible())
        detailPanel.refresh();

    repaint();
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
    const auto v = juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness());
    const auto columns = juce::jmax (1, (v - 20) / 312);
    const auto numCards = (int) cards.size();

    for (int i = 0; i < numCards; ++i)
        cards[(size_t) i]->setBounds ((i % columns) * 312 + 24, (i / columns) * 290 + 16, 300, 278);

    const auto rows = (numCards + columns - 1) / columns;
    gridContent.setSize (v, juce::jmax (viewport.getHeight(), rows * 290 + 32));
}

void MainComponent::layOutNews()
{
    const auto needed = NewsView::contentHeight (controller.getNews().size());
    const auto height = newsViewport.getHeight();
    const auto width = newsViewport.getWidth() - (needed > height ? newsViewport.getScrollBarThickness() : 0);
    newsView.setSize (juce::jmax (0, width), juce::jmax (height, needed));
}

void MainComponent::noteOutcomes (const juce::Array<Product>& products)
{
    // Outcomes are read from the registry, so an install that starts and ends between two
    // broadcasts is reported too; a product new to the catalogue has nothing to compare.
    // While a job runs its product keeps the version seen before it: the registry is written
    // just before the job ends, and the change is reported once the job has ended.
    std::map<juce::String, juce::String> now;

    for (const auto& p : products)
    {
        const auto before = installedVersions.find (p.id);
        now[p.id] = before != installedVersions.end() && controller.getJob (p.id).running
                        ? before->second
                        : controller.getInstalledVersion (p.id);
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
                              : after.isEmpty()          ? TRANS (" » désinstallé.")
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
    repaint();

    // The Controller broadcasts only on changes, so nothing else would repaint when it expires.
    juce::Timer::callAfterDelay (outcomeDurationMs + 50, [safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safe != nullptr)
            safe->repaint (0, 0, safe->getWidth(), 56);
    });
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

    if (! newsMode && controller.hasUnseenNews())
    {
        const auto badge = badgeBounds();
        g.setColour (Palette::text);
        g.fillRoundedRectangle (badge.toFloat(), 8.0f);
        g.setColour (Palette::ink);
        g.setFont (uiFont (8.0f, true));
        g.drawText (TRANS ("Nouveau"), badge, juce::Justification::centred, true);
    }

    const auto title = newsMode                      ? TRANS ("Nouveautés")
                     : filter == showUpdates         ? TRANS ("Mises à jour")
                     : category == reaktorCategory   ? TRANS ("Ensembles Reaktor")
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
    else if (controller.isOffline())
    {
        g.drawText (TRANS ("Hors ligne · catalogue en cache"), w - 340, 12, 300, 30,
                    juce::Justification::centredRight, true);
    }

    if (! folderButtons.isEmpty())
        g.drawText (TRANS ("Installé dans"), 224, h - 30, folderButtons[0]->getX() - 224, 30,
                    juce::Justification::centredLeft, true);

    // The grid's empty texts belong to the grid: the news view has its own.
    if (cards.empty() && ! newsMode)
        g.drawText (controller.getProducts().isEmpty() ? TRANS ("Aucun produit pour le moment.")
                                                       : TRANS ("Rien à afficher ici."),
                    200, 96, w - 200, h - 96, juce::Justification::centred, true);
}

} // namespace pellory
