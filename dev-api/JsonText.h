#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <utility>
#include <vector>

namespace pellory
{
/** A status and a JSON body, the answer of one route. */
struct Reply
{
    int status = 200;
    juce::var body;
    std::vector<std::pair<std::string, std::string>> headers {}; // beside Content-Type

    static Reply ok (const juce::var& body, int status = 200) { return { status, body }; }

    /** {"error":{"code":code}}; without a code the body is {"error":{}}. */
    static Reply error (int status, const juce::String& code);

    /** An empty object. */
    static juce::var emptyObject();

    /** The body on one line. */
    std::string bodyText() const;
};

/** The request body parsed as a JSON object, or a void var when it is not one. */
juce::var parseJsonObject (const std::string& body);

} // namespace pellory
