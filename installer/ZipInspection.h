#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** True when an entry's external attributes make it a plain file or a folder. A symbolic link
    inside the extraction folder can make a later entry write outside it, so archives holding
    links (or devices, pipes...) are refused unread. */
bool isPlainFileOrFolder (juce::uint32 externalAttributes);

} // namespace pellory
