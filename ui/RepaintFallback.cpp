#include "ui/RepaintFallback.h"

namespace pellory
{
RepaintFallback::RepaintFallback (juce::Component& windowContent) : content (windowContent)
{
#if JUCE_WINDOWS
    startTimerHz (60);
#endif
}

RepaintFallback::~RepaintFallback()
{
    stopTimer();
}

void RepaintFallback::timerCallback()
{
    // Looked up each time: the window may not exist yet, or may have been rebuilt.
    if (auto* peer = content.getPeer())
        peer->performAnyPendingRepaintsNow();
}

} // namespace pellory
