#pragma once

#include "ui/ProductActions.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace pellory
{
/** The tile of one product in the grid. It keeps no install state of its own: every layout
    and paint asks the Controller. */
class ProductCard : public juce::Component
{
public:
    ProductCard (Controller& controller, Product product);

    /** Shows another product (or a newer copy of the same one): the grid reuses cards. */
    void setProduct (Product newProduct);

    /** Brings buttons and paint up to date; repaints only when what the card shows changed. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    std::function<void (const Product&)> onOpen;

    const Product& getProduct() const noexcept { return product; }
    const std::vector<std::unique_ptr<juce::TextButton>>& getButtons() const noexcept { return buttons; }

    /** The info line under the status: Reaktor folder, "Gratuit", or nothing. */
    static juce::String infoText (Controller& controller, const Product& product);

private:
    void setActions (std::vector<ProductAction> actions, bool firstIsPrimary);

    Controller* controller;
    Product product;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    juce::String actionsKey;
    juce::String actionsProductId; // whose buttons are shown: a change for the same one is a swap
    juce::String shownKey; // everything paint() asks the Controller, as last painted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductCard)
};

} // namespace pellory
