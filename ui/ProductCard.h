#pragma once

#include "ui/ProductActions.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace pellory
{
/** The tile of one product in the grid. It draws the hub's state as last given, and acts
    through the hub's actions. */
class ProductCard : public juce::Component
{
public:
    ProductCard (HubActions& actions, Product product, std::shared_ptr<const HubState> state);

    /** Shows another product (or a newer copy of the same one): the grid reuses cards. */
    void setProduct (Product newProduct, std::shared_ptr<const HubState> newState);

    /** Brings buttons and paint up to this state; repaints only when what the card shows changed. */
    void refresh (std::shared_ptr<const HubState> newState);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    std::function<void (const Product&)> onOpen;

    const Product& getProduct() const noexcept { return product; }
    const std::vector<std::unique_ptr<juce::TextButton>>& getButtons() const noexcept { return buttons; }

    /** The info line under the status: what is wrong with a damaged product, a download kept
        for later, the Reaktor folder, "Gratuit", or nothing. */
    static juce::String infoText (const HubState& state, const Product& product);

private:
    void setActions (std::vector<ProductAction> actions, bool firstIsPrimary);

    void refresh();
    juce::String downloadLine() const;

    HubActions* hubActions;
    Product product;
    std::shared_ptr<const HubState> state;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    juce::String actionsKey;
    juce::String actionsProductId; // whose buttons are shown: a change for the same one is a swap
    juce::String shownKey; // everything paint() draws of the state, as last painted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductCard)
};

} // namespace pellory
