#pragma once

#include "ui/ActionButton.h"
#include "text/Translate.h"
#include "ui/DetailPanel.h"
#include "ui/NewsView.h"
#include "ui/ProductGrid.h"
#include "ui/SearchField.h"
#include "ui/Screen.h"
#include <map>

namespace pellory
{
/** The signed-in screen: sidebar, filter row, product grid or news list, footer with the
    install folders, and the detail panel over the grid. */
class LibraryScreen : public Screen
{
public:
    explicit LibraryScreen (HubActions& actions);
    ~LibraryScreen() override;

    void setState (std::shared_ptr<const HubState> newState) override;
    std::vector<juce::Component*> focusOrder() override;
    juce::Component* preferredFocus() override;
    juce::Component* stepFocus (juce::Component* current, int direction) override;
    bool handleKey (const juce::KeyPress&) override;
    void focusMoved (juce::Component&) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;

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

    int getFilter() const noexcept { return filter; }
    int getCategory() const noexcept { return category; }
    bool isNewsMode() const noexcept { return newsMode; }

    /** Whether a product belongs in a view, given the installed versions (id -> version). */
    static bool isShownIn (int filter, int category, const Product& product,
                           const std::map<juce::String, juce::String>& installed);

    /** Whether the view now shown lists this product. */
    bool isProductShown (const Product& product) const;

    /** The last install, update or uninstall reported on the status line (empty: none yet). */
    const juce::String& getOutcomeText() const noexcept { return outcomeText; }

    /** Where the "Nouveau" badge of the news item sits. */
    juce::Rectangle<int> badgeBounds() const;

    ProductGrid& getGrid() noexcept { return grid; }
    juce::Viewport& getGridViewport() noexcept { return viewport; }
    NewsView& getNewsView() noexcept { return newsView; }
    juce::Viewport& getNewsViewport() noexcept { return newsViewport; }
    DetailPanel& getDetailPanel() noexcept { return detailPanel; }
    const juce::OwnedArray<juce::TextButton>& getFolderButtons() const noexcept { return folderButtons; }

private:
    void showView (bool news, int newCategory, int newFilter);
    void setFilter (int newFilter);
    void scrollViewsToTop();
    void updateToggleStates();
    void updateVisibility();
    void forgetSignedInState();
    void closeDetailPanel();
    void rebuild (const HubState* before);
    void showGrid();
    void showFolders();
    void layOutGrid();
    void searchChanged();
    void showUpdateAll();
    void updateAllPressed();
    void layOutUpdateAll();
    bool searchShown() const noexcept { return ! newsMode && filter != showUpdates; }
    bool matchesSearch (int index);
    void layOutNews();
    void noteOutcomes (const HubState* before);
    void showOutcome (const juce::String& text);
    juce::Rectangle<int> offlineNoteBounds() const { return { getWidth() - 340, 12, 300, 30 }; }

    int filter = showAll;
    int category = pluginsCategory;
    bool newsMode = false;
    NewsView newsView;
    juce::Viewport newsViewport;
    juce::TextButton newsButton, supportButton, pluginsButton, reaktorButton, updatesButton, shopButton;
    juce::TextButton allButton, installedButton, availableButton;
    SearchField searchField { TRANS ("Rechercher") };
    std::unique_ptr<ActionButton> updateAllButton; // in the updates view, while there are updates
    bool updateAllCancels = false; // its label is "Annuler tout": some of the updates run
    juce::String foldedQuery; // empty: no search
    std::shared_ptr<const juce::Array<Product>> searchedCatalogue; // whose texts foldedTexts holds
    std::vector<juce::String> foldedTexts; // name and tagline of each product, folded
    ProductGrid grid { actions };
    juce::Viewport viewport;
    juce::TextButton signOutButton;
    DetailPanel detailPanel { actions };
    juce::OwnedArray<juce::TextButton> folderButtons;
    std::unique_ptr<juce::Drawable> logo;
    bool viewChanged = true; // the screen's own painting shows the view: repaint it

    /** Installed versions as last reported on the status line: a running job's product keeps
        its version from before the job until the job has ended. */
    std::map<juce::String, juce::String> reportedVersions;
    bool reportedVersionsKnown = false;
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

    /** Escape in the panel, which closes itself, empties the search field first. */
    struct SearchFirst : juce::KeyListener
    {
        explicit SearchFirst (LibraryScreen& o) : owner (o) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return owner.emptySearch (key); }
        LibraryScreen& owner;
    } searchFirst { *this };
    bool emptySearch (const juce::KeyPress& key);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryScreen)
};

} // namespace pellory
