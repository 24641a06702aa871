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
    newsView.setVisible (signedIn && newsMode);
}

void MainComponent::rebuildSignedIn()
{
    const auto products = controller.getProducts();

    juce::String key;
    key << filter << category << ":";
    juce::Array<Product> shown;

    for (const auto& p : products)
    {
        if (isProductShown (p))
        {
            key << p.id << "|";
            shown.add (p);
        }
    }

    if (key != gridKey)
    {
        gridKey = key;
        cards.clear();
        gridContent.removeAllChildren();

        for (const auto& p : shown)
        {
            auto card = std::make_unique<ProductCard> (controller, p);
            card->onOpen = [this] (const Product& clicked) { detailPanel.show (clicked); };
            gridContent.addAndMakeVisible (*card);
            cards.push_back (std::move (card));
        }

        resized();
    }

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
    newsView.setBounds (200, 56, w - 200, h - 56);
    viewport.setBounds (200, 96, w - 200, h - 126);

    const auto footerFont = uiFont (10.0f, false);
    auto x = 314;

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
        g.setColour (Palette::text);
        g.fillRoundedRectangle (122.0f, 189.0f, 62.0f, 16.0f, 8.0f);
        g.setColour (Palette::ink);
        g.setFont (uiFont (8.0f, true));
        g.drawText (TRANS ("Nouveau"), 122, 189, 62, 16, juce::Justification::centred, true);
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

    if (controller.isOffline())
        g.drawText (TRANS ("Hors ligne · catalogue en cache"), w - 340, 12, 300, 30,
                    juce::Justification::centredRight, true);

    if (! folderButtons.isEmpty())
        g.drawText (TRANS ("Installé dans"), 224, h - 30, 90, 30, juce::Justification::centredLeft, true);

    // The grid's empty texts belong to the grid: the news view has its own.
    if (cards.empty() && ! newsMode)
        g.drawText (controller.getProducts().isEmpty() ? TRANS ("Aucun produit pour le moment.")
                                                       : TRANS ("Rien à afficher ici."),
                    200, 96, w - 200, h - 96, juce::Justification::centred, true);
}

} // namespace pellory
