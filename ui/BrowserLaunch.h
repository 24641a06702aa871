#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Opens an address in the default browser. Where JUCE would paste the address into a shell
    command line, it is handed over as a separate argument instead, so that characters such
    as "$(" or a backquote in a server-sent link are never run. */
void openInBrowser (const juce::URL& url);

} // namespace pellory
