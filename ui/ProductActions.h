#pragma once

#include "controller/HubState.h"
#include "ui/HubActions.h"
#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <vector>

namespace pellory
{
/** One button of a product: its translated label and what it does. */
struct ProductAction
{
    juce::String label;
    std::function<void()> run;
};

/** The actions a product offers now (at most three), shared by the card and the panel. */
std::vector<ProductAction> makeProductActions (const HubState& state, HubActions& actions, const Product& product);

/** The status line of a product: the running step, or its install state in words. */
juce::String statusText (const HubState& state, const Product& product);

/** What is wrong with a damaged product, in a few words: "3 fichiers manquants". */
juce::String damageText (const ProductHealth& health, const Product& product);

/** The line under a running download's status, shortened to fit `width` in `font` (the speed
    goes first, then the time left); empty when no download runs. */
juce::String downloadLineOf (const Job& job, const juce::Font& font, float width);

/** The width of a text on one line. */
float textWidthOf (const juce::Font& font, const juce::String& text);

/** Everything a card or the panel shows or acts on of a product, as one text: two products
    with the same signature look and behave the same. */
juce::String productSignature (const Product& product);

/** The key of an action list: every label followed by "|". */
juce::String actionsKeyOf (const std::vector<ProductAction>& actions);

} // namespace pellory
