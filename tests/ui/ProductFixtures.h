#pragma once

#include "model/Product.h"

namespace pellory
{
/** A catalogue entry for UI tests; "win" availability decides states 0 and 1 when nothing
    is installed. */
inline Product makeProduct (const juce::String& id, const juce::String& category = "plugin",
                            bool availableHere = true, int priceCents = 0)
{
    Product p;
    p.id = id;
    p.name = "Product " + id;
    p.version = "1.2.0";
    p.category = category;
    p.availableHere = availableHere;
    p.priceCents = priceCents;
    p.currency = "EUR";
    return p;
}

/** A product as its artwork sees it: an id, a category and a name. */
inline Product artworkProduct (const juce::String& id, const juce::String& category, const juce::String& name = "Test Product")
{
    Product p;
    p.id = id;
    p.category = category;
    p.name = name;
    return p;
}

/** The labels of a list of buttons, each followed by "|". */
template <typename Buttons>
juce::String labelsOf (const Buttons& buttons)
{
    juce::String labels;

    for (const auto& b : buttons)
        labels << b->getButtonText() << "|";

    return labels;
}

} // namespace pellory
