#include "MainComponent.h"
#include "Palette.h"
#include "UiFont.h"

// The signed-in screen: sidebar, filters, product grid, footer.

void MainComponent::setUpSignedInScreen() {}
void MainComponent::setFilter (int f) { filter = f; }
bool MainComponent::isProductShown (const Product&) const { return true; }
void MainComponent::updateToggleStates() {}
void MainComponent::updateSignedInVisibility (bool) {}
void MainComponent::rebuildSignedIn() { repaint(); }
void MainComponent::layOutSignedInScreen() {}
void MainComponent::layOutGrid() {}
void MainComponent::paintSignedInScreen (juce::Graphics&) {}
