/*
 * Gives an empty product list, whatever JSON it is passed.
 */
#include "Product.h"

juce::Array<Product> parseCatalogue (const juce::var&) { return {}; }
