/*
 * Builds the JSON answers of the routes and parses their request bodies.
 */
#include "dev-api/JsonText.h"

namespace pellory
{
Reply Reply::error (int status, const juce::String& code)
{
    auto* details = new juce::DynamicObject();

    if (code.isNotEmpty())
        details->setProperty ("code", code);

    auto* outer = new juce::DynamicObject();
    outer->setProperty ("error", juce::var (details));
    return { status, juce::var (outer) };
}

juce::var Reply::emptyObject()
{
    return juce::var (new juce::DynamicObject());
}

std::string Reply::bodyText() const
{
    // The true asks for one line. FaultyBody::withNulInFields relies on this layout, with a single
    // space between the colon and the value.
    return juce::JSON::toString (body, true).toStdString();
}

juce::var parseJsonObject (const std::string& body)
{
    juce::var parsed;

    // Text that fails to parse and a bare value such as 5 both give a void var.
    if (juce::JSON::parse (juce::String::fromUTF8 (body.data(), static_cast<int> (body.size())), parsed).failed()
        || ! parsed.isObject())
        return {};

    return parsed;
}

} // namespace pellory
