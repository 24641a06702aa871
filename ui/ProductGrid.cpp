/*
 * Lays the products out in rows and columns and keeps card components for little more than the
 * part in view. A change of products, width or scroll position ends in updateCards(), which
 * compares the cards it has with indicesInView(), moves those out of range to the spare list and
 * fills the gaps through takeCard(). cards and cardIndices run in parallel, sorted by index, so a
 * change to one needs the same change to the other. reveal() scrolls first and updates after,
 * which gives a card to a product that had none; the arrow keys and the lookup by id rely on that.
 */
#include "ui/ProductGrid.h"
#include "ui/Look.h"
#include "ui/ProductActions.h"
#include <algorithm>
#include <map>

namespace pellory
{
ProductGrid::ProductGrid (HubActions& a) : hubActions (a) {}

ProductGrid::~ProductGrid()
{
    // Done while the members are still alive: a card that leaves with the focus can cause calls
    // back into the grid, which read them.
    removeAllChildren();
}

// With 3 columns, index 4 is column 1 of row 1, so its card sits at x = 312 + 24 = 336 and y = 290
// + 16 = 306.
juce::Rectangle<int> ProductGrid::boundsOf (int index) const
{
    return { (index % columns) * columnStep + 24, (index / columns) * rowStep + 16, cardWidth, cardHeight };
}

void ProductGrid::setProducts (juce::Array<Product> own)
{
    // The list becomes a catalogue shown whole, so the indices are simply 0, 1, 2 and so on.
    std::vector<int> all ((size_t) own.size());

    for (size_t i = 0; i < all.size(); ++i)
        all[i] = (int) i;

    setProducts (std::make_shared<const juce::Array<Product>> (std::move (own)), std::move (all));
}

void ProductGrid::setProducts (std::shared_ptr<const juce::Array<Product>> catalogue, std::vector<int> shown)
{
    products = std::move (catalogue);
    indices = std::move (shown);

    // An empty grid (signed out) keeps no spare card holding a product of the last account.
    if (indices.empty())
        spare.clear();

    // Each card finds its product's new place by id, in one pass over the catalogue.
    std::map<juce::String, size_t> cardOfId;

    // emplace() keeps the first card when two show the same id; the second finds no new place and
    // becomes a spare.
    for (size_t i = 0; i < cards.size(); ++i)
        cardOfId.emplace (cards[i]->getProduct().id, i);

    // -1 marks a card whose product is no longer shown.
    std::vector<int> newIndex (cards.size(), -1);

    for (int index = 0; index < getNumProducts() && ! cardOfId.empty(); ++index)
    {
        const auto found = cardOfId.find (getProduct (index).id);

        if (found != cardOfId.end())
        {
            newIndex[found->second] = index;
            // A matched id is dropped, so a repeat of it further on cannot claim the same card,
            // and the loop can stop once all are matched.
            cardOfId.erase (found);
        }
    }

    std::vector<std::pair<int, std::unique_ptr<ProductCard>>> kept;

    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto card = std::move (cards[i]);

        if (newIndex[i] < 0)
        {
            removeChildComponent (card.get());
            spare.push_back (std::move (card));
            continue;
        }

        // A newer copy of the same product (a new release, a fresher catalogue): the card must
        // not go on showing or acting on the old one.
        const auto& fresh = getProduct (newIndex[i]);

        if (productSignature (fresh) != productSignature (card->getProduct()))
            card->setProduct (fresh, state);

        kept.emplace_back (newIndex[i], std::move (card));
    }

    // The new order may differ from the old one, and updateCards() merges in a single pass that
    // needs rising indices.
    std::sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    cards.clear();
    cardIndices.clear();

    for (auto& [index, card] : kept)
    {
        cardIndices.push_back (index);
        cards.push_back (std::move (card));
    }

    updateCards();
}

void ProductGrid::layOut (int width, int viewHeight)
{
    // At a width of 980 this gives 960 / 312 = 3 columns. Seven products then need (7 + 2) / 3 = 3
    // rows and a height of 3 * 290 + 32 = 902.
    columns = juce::jmax (1, (width - 20) / columnStep);
    const auto rows = (getNumProducts() + columns - 1) / columns;
    setSize (width, juce::jmax (viewHeight, rows * rowStep + 32));
    // A change of size alone does not call moved(), and other columns give the cards other places.
    updateCards();
}

void ProductGrid::moved()
{
    // The viewport scrolls by moving this component.
    updateCards();
}

// The end of the range is exclusive. With 3 columns, a scroll of 900 and a height of 700, the
// first row is 884 / 290 - 1 = 2 and the last 1584 / 290 + 1 = 6, which gives indices 6 up to 21,
// cut to the number of products.
juce::Range<int> ProductGrid::indicesInView() const
{
    const auto count = getNumProducts();
    const auto* holder = getParentComponent();
    const auto top = -getY();
    const auto height = holder != nullptr ? holder->getHeight() : getHeight();

    // One row either side, so that Tab always finds the next card already there.
    const auto firstRow = juce::jmax (0, (top - 16) / rowStep - 1);
    const auto lastRow = juce::jmax (0, (top + height - 16) / rowStep + 1);
    return { juce::jmin (count, firstRow * columns), juce::jmin (count, (lastRow + 1) * columns) };
}

std::unique_ptr<ProductCard> ProductGrid::takeCard (const Product& product)
{
    if (! spare.empty())
    {
        auto card = std::move (spare.back());
        spare.pop_back();
        // A spare missed the refreshes made while it was off screen, so it takes the current state
        // along with its product.
        card->setProduct (product, state);
        return card;
    }

    auto card = std::make_unique<ProductCard> (hubActions, product, state);
    // Set once per card and kept through reuse. The raw pointer is the card's own address, so it
    // lives as long as the callback that holds it.
    card->onOpen = [this, raw = card.get()] (const Product& clicked) {
        if (onOpen)
            onOpen (*raw, clicked);
    };
    return card;
}

void ProductGrid::updateCards()
{
    // Adding or removing a card can move the focus, which can scroll the view, which calls
    // back here: the outer call goes round again instead.
    if (updating)
    {
        updateAgain = true;
        return;
    }

    const juce::ScopedValueSetter<bool> busy (updating, true);

    do
    {
        updateAgain = false;
        const auto range = indicesInView();

        std::vector<std::unique_ptr<ProductCard>> kept;
        std::vector<int> keptIndices;

        for (size_t i = 0; i < cards.size(); ++i)
        {
            // A focused card stays even when out of range, so cards may hold an index before or
            // after the visible run.
            if (range.contains (cardIndices[i]) || cards[i]->hasKeyboardFocus (true))
            {
                kept.push_back (std::move (cards[i]));
                keptIndices.push_back (cardIndices[i]);
            }
            else
            {
                removeChildComponent (cards[i].get());
                spare.push_back (std::move (cards[i]));
            }
        }

        cards.clear();
        cardIndices.clear();
        size_t k = 0;

        // Moves one kept card back, with its index, to hold the two lists in step.
        const auto keep = [&] (size_t from) {
            cardIndices.push_back (keptIndices[from]);
            cards.push_back (std::move (kept[from]));
        };

        // Merges the kept cards, already sorted, with the range. If the range is 6 to 21 and the
        // focused card has index 1, that card goes in first, then each index from 6 on takes its
        // kept card or a new one.
        for (int index = range.getStart(); index < range.getEnd(); ++index)
        {
            while (k < kept.size() && keptIndices[k] < index)
                keep (k++);

            if (k < kept.size() && keptIndices[k] == index)
            {
                keep (k++);
                continue;
            }

            auto card = takeCard (getProduct (index));
            addAndMakeVisible (*card);
            cardIndices.push_back (index);
            cards.push_back (std::move (card));
        }

        while (k < kept.size())
            keep (k++);

        // Kept cards are placed again too, since the number of columns may have changed.
        for (size_t i = 0; i < cards.size(); ++i)
            cards[i]->setBounds (boundsOf (cardIndices[i]));

        // Enough spares for a screenful that scrolls; more would only hold memory.
        const auto spareLimit = (size_t) juce::jmax (8, range.getLength());

        if (spare.size() > spareLimit)
            spare.resize (spareLimit);
    } while (updateAgain);
}

// Spares are left out: takeCard() hands them the state when they come back.
void ProductGrid::refreshCards (std::shared_ptr<const HubState> newState)
{
    state = std::move (newState);

    for (auto& card : cards)
        card->refresh (state);
}

ProductCard* ProductGrid::reveal (int index)
{
    if (index < 0 || index >= getNumProducts())
        return nullptr;

    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        // Scrolls just far enough, with a margin of 8. For row 2 (y 596 to 874) and a view 700
        // high, a view at 700 goes up to 588, and one at 0 goes down to 874 - 700 + 8 = 182.
        const auto bounds = boundsOf (index);
        const auto top = viewport->getViewPositionY();
        const auto height = viewport->getViewHeight();

        if (bounds.getY() < top)
            viewport->setViewPosition (0, juce::jmax (0, bounds.getY() - 8));
        else if (bounds.getBottom() > top + height)
            viewport->setViewPosition (0, bounds.getBottom() - height + 8);
    }

    // Needed when nothing scrolled, as moved() was then not called.
    updateCards();

    for (size_t i = 0; i < cards.size(); ++i)
        if (cardIndices[i] == index)
            return cards[i].get();

    return nullptr;
}

ProductCard* ProductGrid::revealProduct (const juce::String& id)
{
    // The existing cards are tried first; the scan of all the products is for one that has no card
    // yet.
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i]->getProduct().id == id)
            return reveal (cardIndices[i]);

    for (int index = 0; index < getNumProducts(); ++index)
        if (getProduct (index).id == id)
            return reveal (index);

    return nullptr;
}

void ProductGrid::revealCardOf (juce::Component& component)
{
    for (size_t i = 0; i < cards.size(); ++i)
    {
        if (cards[i].get() == &component || cards[i]->isParentOf (&component))
        {
            reveal (cardIndices[i]);
            return;
        }
    }
}

// Keys the focused control leaves unused arrive here from the card that contains it.
bool ProductGrid::keyPressed (const juce::KeyPress& key)
{
    const auto count = getNumProducts();
    int from = -1;

    for (size_t i = 0; i < cards.size() && from < 0; ++i)
        if (cards[i]->hasKeyboardFocus (true))
            from = cardIndices[i];

    if (from < 0 || count == 0)
        return false;

    int to = from;

    if (key.isKeyCode (juce::KeyPress::leftKey))
        to = from - 1;
    else if (key.isKeyCode (juce::KeyPress::rightKey))
        to = from + 1;
    else if (key.isKeyCode (juce::KeyPress::upKey))
        to = from - columns;
    else if (key.isKeyCode (juce::KeyPress::downKey))
        to = from / columns < (count - 1) / columns ? juce::jmin (from + columns, count - 1) : from; // a short last row
    else if (key.isKeyCode (juce::KeyPress::homeKey))
        to = 0;
    else if (key.isKeyCode (juce::KeyPress::endKey))
        to = count - 1;
    else
        return false;

    // At an edge the key is used all the same: the viewport would scroll away from the focus.
    if (to < 0 || to >= count)
        return true;

    Look::setKeyboardInUse (true);

    // The card must exist before it can take the focus: End may aim at a product far out of view.
    if (auto* card = reveal (to))
        card->grabKeyboardFocus();

    return true;
}

} // namespace pellory
