#include "ProductCard.h"

ProductCard::ProductCard (Controller& c, Product p) : controller (&c), product (std::move (p)) {}
void ProductCard::refresh() {}
void ProductCard::paint (juce::Graphics&) {}
void ProductCard::resized() {}
void ProductCard::mouseUp (const juce::MouseEvent&) {}
juce::String ProductCard::infoText (Controller&, const Product&) { return {}; }
void ProductCard::setActions (std::vector<ProductAction>, bool) {}
