#include "ProductActions.h"

std::vector<ProductAction> makeProductActions (Controller&, const Product&) { return {}; }
juce::String statusText (Controller&, const Product&) { return {}; }

juce::String actionsKeyOf (const std::vector<ProductAction>& actions)
{
    juce::String key;

    for (const auto& a : actions)
        key << a.label << "|";

    return key;
}
