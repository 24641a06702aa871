#pragma once

#include <juce_core/juce_core.h>
#include "model/JsonWriter.h"
#include <initializer_list>
#include <utility>

namespace pellory
{
/** A JSON object whose members keep the order given. */
inline juce::var makeJsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();

    for (const auto& member : members)
        object->setProperty (member.first, member.second);

    return juce::var (object);
}

/** The one-line form used for request bodies and the catalogue cache. */
inline juce::String toOneLineJson (const juce::var& value)
{
    return toStandardJson (value, true);
}

} // namespace pellory
