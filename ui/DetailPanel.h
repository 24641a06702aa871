#pragma once

#include "ui/ProductActions.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace pellory
{
/** The side panel that shows one product large, with the same actions as its card. */
class DetailPanel : public juce::Component
{
public:
    explicit DetailPanel (HubActions& actions);

    /** Fills and reveals the panel and takes the focus; the focus ring shows when the
        keyboard opened it. */
    void show (const Product& product, std::shared_ptr<const HubState> state, bool fromKeyboard = false);

    /** Brings buttons and status up to this state. */
    void refresh (std::shared_ptr<const HubState> newState);

    /** Follows a newer copy of the shown product (a catalogue refresh): the buttons are made
        again when anything changed, so they never act on an old version. */
    void update (const Product& product);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    std::function<void()> onClose;

    const Product& getProduct() const noexcept { return product; }
    const std::vector<std::unique_ptr<juce::TextButton>>& getButtons() const noexcept { return buttons; }

    /** "Vérifier les fichiers", beside the status of an installed product at rest. */
    juce::TextButton& getVerifyButton() noexcept { return verifyButton; }

    /** The download line under the status, as painted; empty when no download runs. */
    juce::String downloadLine() const;

    /** "Gratuit", "9.50 EUR", "9 EUR" or "—". */
    static juce::String priceText (int priceCents, const juce::String& currency);

    /** The description, which scrolls when longer than the panel. */
    juce::Viewport& getDescriptionViewport() noexcept { return descriptionViewport; }

private:
    /** The description's text, as tall as its lines. */
    struct DescriptionText : juce::Component
    {
        juce::String text;
        void paint (juce::Graphics&) override;
    };

    void layOutDescription();
    void layOutVerifyButton();
    void refresh();

    HubActions* hubActions;
    std::shared_ptr<const HubState> state = std::make_shared<HubState>();
    Product product;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    juce::String actionsKey;
    juce::String actionsProductId; // whose buttons are shown: a change for the same one is a swap
    juce::String shownStatus; // as last painted, the download line's included
    bool shownFromKeyboard = false;
    bool ringVisible = false;
    juce::TextButton verifyButton;
    DescriptionText description;
    juce::Viewport descriptionViewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailPanel)
};

} // namespace pellory
