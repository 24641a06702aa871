#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** What to take from a product's archive ("path") and the kind of folder it goes to ("to"). */
struct InstallEntry
{
    juce::String path;
    juce::String to;
};

/** One catalogue entry. Copied by value into cards, the detail panel and install tasks. */
struct Product
{
    juce::String id;
    juce::String name;
    juce::String tagline;
    juce::String description;
    juce::String version;
    juce::String buyUrl;
    juce::String image;
    juce::String currency;
    juce::String category { "plugin" };
    int priceCents = 0;
    bool availableHere = false;
    juce::Array<InstallEntry> install;
};

/** Builds the product list from the JSON value of "products" (an array; anything else gives
    an empty list). Products without an id are dropped; order and duplicates are kept. */
juce::Array<Product> parseCatalogue (const juce::var& products);

} // namespace pellory
