#pragma once

#include "ui/ProductCard.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace pellory
{
/** The grid of product cards, as the content of a viewport. Cards exist only for the rows in
    view and one row on either side, and are reused as the view scrolls: a catalogue of any
    size costs per frame what a screenful does. The card holding the keyboard focus is kept
    wherever it is, so scrolling never takes the focus away. */
class ProductGrid : public juce::Component
{
public:
    explicit ProductGrid (HubActions& actions);
    ~ProductGrid() override;

    /** Shows these products of a catalogue, in this order. A card whose product is unchanged
        is kept. The catalogue is shared, not copied: a view switch costs an index each. */
    void setProducts (std::shared_ptr<const juce::Array<Product>> catalogue, std::vector<int> shown);

    /** Shows these products (a catalogue of their own). */
    void setProducts (juce::Array<Product> products);

    bool showsTheSame (const std::shared_ptr<const juce::Array<Product>>& catalogue, const std::vector<int>& shown) const
    {
        return catalogue == products && shown == indices;
    }

    int getNumProducts() const noexcept { return (int) indices.size(); }
    const Product& getProduct (int index) const { return products->getReference (indices[(size_t) index]); }

    /** The number of columns of the last layout. */
    int getColumns() const noexcept { return columns; }

    /** Fits the grid to a viewport's width and height. */
    void layOut (int width, int viewHeight);

    /** Brings the existing cards' buttons and paint up to this state, which new cards take too. */
    void refreshCards (std::shared_ptr<const HubState> newState);

    /** The state the cards made from now on start from. */
    void setState (std::shared_ptr<const HubState> newState) { state = std::move (newState); }

    /** The cards that exist now, in the order of their products. */
    const std::vector<std::unique_ptr<ProductCard>>& getCards() const noexcept { return cards; }

    /** Scrolls the product at this index into view and returns its card (null if none). */
    ProductCard* reveal (int index);

    /** The card of a product id, brought into view; null when the id is not shown. */
    ProductCard* revealProduct (const juce::String& id);

    /** Brings the card holding this component into view, so that its neighbours exist. */
    void revealCardOf (juce::Component& component);

    /** Called when a card's artwork is clicked, or Return is pressed on it. */
    std::function<void (ProductCard&, const Product&)> onOpen;

    static constexpr int cardWidth = 300, cardHeight = 278, columnStep = 312, rowStep = 290;

    /** Where the product at this index sits in the grid. */
    juce::Rectangle<int> boundsOf (int index) const;

    void moved() override;

    /** The arrow keys move the focus from card to card (up and down by a row), Home and End
        to the first and last product, wherever in a card the focus is. */
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::Range<int> indicesInView() const;
    void updateCards();
    std::unique_ptr<ProductCard> takeCard (const Product& product);

    HubActions& hubActions;
    std::shared_ptr<const HubState> state = std::make_shared<HubState>();
    std::shared_ptr<const juce::Array<Product>> products = std::make_shared<juce::Array<Product>>();
    std::vector<int> indices; // into products, in the order shown
    int columns = 1;
    std::vector<std::unique_ptr<ProductCard>> cards; // sorted by index
    std::vector<int> cardIndices; // the product index of each card
    std::vector<std::unique_ptr<ProductCard>> spare; // off screen, not children
    bool updating = false, updateAgain = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductGrid)
};

} // namespace pellory
