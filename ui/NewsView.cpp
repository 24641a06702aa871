#include "NewsView.h"

NewsView::NewsView (Controller* c) : controller (c)
{
    openLink = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
}

NewsView::~NewsView() = default;
void NewsView::mouseUp (const juce::MouseEvent&) {}
void NewsView::paint (juce::Graphics&) {}
int NewsView::rowForY (int, int) { return -1; }
