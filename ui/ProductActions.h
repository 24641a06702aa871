#pragma once

#include "controller/HubState.h"
#include "ui/HubActions.h"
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

/** Everything a card or the panel shows or acts on of a product, as one text: two products
    with the same signature look and behave the same. */
juce::String productSignature (const Product& product);

/** The key of an action list: every label followed by "|". */
juce::String actionsKeyOf (const std::vector<ProductAction>& actions);

} // namespace pellory
