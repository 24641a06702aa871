/*
 * Draws the hub's news as a column of fixed-height cards and opens an item's link on a click or a
 * key press. update() takes the shared list and keeps one child Item per entry to hold keyboard
 * focus, while the view itself paints the cards. A click becomes an index through rowForY(), a key
 * press brings the Item's own index, and both end in openItem(), which decides whether a link
 * opens. The painted cards, the Items' bounds and the click rows rest on the same 108 px step and
 * 8 px top offset, so these numbers must change together.
 */
#include "ui/NewsView.h"
#include "text/Translate.h"
#include "ui/Look.h"
#include "controller/SystemOpener.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
/** A news item's keyboard stand-in: it covers the item's card, draws only the focus ring and
    leaves mouse clicks to the view, which maps them by row. */
class NewsView::Item : public juce::Component
{
public:
    Item (NewsView& o, int i) : owner (o), index (i)
    {
        setWantsKeyboardFocus (true);
        setMouseClickGrabsKeyboardFocus (false);
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        if (hasKeyboardFocus (false))
            Look::drawFocusRing (g, getLocalBounds().toFloat(), 10.0f);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
        {
            owner.openItem (index);
            return true;
        }

        return false;
    }

    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    NewsView& owner;
    const int index;
};

NewsView::NewsView()
{
    openLink = [] (const juce::URL& url) { SystemOpener::openLink (url); };
}

// Defined here because destroying the unique_ptrs needs the complete Item type, which the header
// only declares.
NewsView::~NewsView() = default;

void NewsView::paint (juce::Graphics& g)
{
    const auto& shown = *news;
    const auto w = getWidth();
    const auto h = getHeight();

    if (shown.isEmpty())
    {
        g.setColour (Palette::textDim);
        g.setFont (uiFont (12.0f, false));
        g.drawText (TRANS ("Rien de neuf pour le moment."), 0, 0, w, juce::jmax (0, h - 80),
                    juce::Justification::centred, true);
        return;
    }

    for (int i = 0; i < shown.size(); ++i)
    {
        const auto& item = shown.getReference (i);
        // Top of row i's text; its card starts 12 px higher. Row 2 has its text at 236 and its
        // card from 224 to 320.
        const auto a = 20 + 108 * i;

        g.setColour (Palette::panel);
        g.fillRoundedRectangle (24.0f, (float) (a - 12), (float) (w - 48), 96.0f, 10.0f);

        g.setColour (Palette::text);
        g.setFont (uiFont (13.0f, true));
        g.drawText (item.title, 42, a, w - 208, 22, juce::Justification::centredLeft, true);

        g.setColour (Palette::textMuted);
        g.setFont (uiFont (9.0f, false));
        g.drawText (dateText (item.createdAt), w - 142, a, 100, 22,
                    juce::Justification::centredRight, true);

        g.setColour (Palette::textDim);
        g.setFont (uiFont (11.0f, false));
        drawWrappedText (g, item.body, { 42, a + 26, w - 84, 28 }, juce::Justification::topLeft);

        if (item.url.isNotEmpty())
        {
            g.setColour (Palette::text);
            g.setFont (uiFont (10.0f, true));
            g.drawText (TRANS ("En savoir plus  →"), 42, a + 58, 200, 18, juce::Justification::centredLeft, true);
        }
    }
}

void NewsView::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked())
        return;

    openItem (rowForY (e.y, news->size()));
}

void NewsView::openItem (int index)
{
    const auto& list = *news;

    // Only web links: a server-sent link must not open files, mail or other handlers.
    if (index >= 0 && index < list.size() && list.getReference (index).url.startsWith ("https://") && openLink)
        openLink (juce::URL (list.getReference (index).url));
}

// The list must not be null, as painting and clicking read it unchecked.
void NewsView::update (std::shared_ptr<const juce::Array<NewsItem>> newNews)
{
    // Each news answer is a new list: the view repaints only then.
    if (newNews != news)
    {
        news = std::move (newNews);
        repaint();
    }

    const auto count = (size_t) news->size();

    // An Item knows only its index, so a new list of the same length can reuse the Items as they
    // are.
    if (items.size() == count)
        return;

    // Removing from the end keeps each remaining Item's index equal to its place in the list.
    while (items.size() > count)
        items.pop_back();

    while (items.size() < count)
    {
        items.push_back (std::make_unique<Item> (*this, (int) items.size()));
        addAndMakeVisible (*items.back());
    }

    resized();
}

void NewsView::resized()
{
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setBounds (24, 8 + 108 * (int) i, juce::jmax (0, getWidth() - 48), 96);
}

std::vector<juce::Component*> NewsView::getItemComponents() const
{
    std::vector<juce::Component*> result;

    for (auto& item : items)
        result.push_back (item.get());

    return result;
}

int NewsView::contentHeight (int numItems)
{
    // Three items need 336 px: the last card ends at 320, which leaves 16 px below it.
    return numItems > 0 ? 108 * numItems + 12 : 0;
}

juce::String NewsView::dateText (juce::int64 createdAt)
{
    // createdAt is in seconds, while juce::Time takes milliseconds.
    return juce::Time (createdAt * 1000).formatted ("%d/%m/%Y");
}

int NewsView::rowForY (int y, int numItems)
{
    // The 12 px gap under a card counts as part of its row: y 115 gives 107 / 108 = 0, y 116 gives
    // row 1.
    const auto k = (y - 8) / 108; // truncates toward zero: y 0 to 7 still belong to the first row
    return k >= 0 && k < numItems ? k : -1;
}

} // namespace pellory
