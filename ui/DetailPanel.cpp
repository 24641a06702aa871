#include "DetailPanel.h"

DetailPanel::DetailPanel (Controller& c) : controller (&c) { setWantsKeyboardFocus (true); }
void DetailPanel::show (const Product& p) { product = p; setVisible (true); }
void DetailPanel::refresh() {}
void DetailPanel::paint (juce::Graphics&) {}
void DetailPanel::resized() {}
void DetailPanel::mouseUp (const juce::MouseEvent&) {}
bool DetailPanel::keyPressed (const juce::KeyPress&) { return false; }
juce::String DetailPanel::priceText (int, const juce::String&) { return {}; }
