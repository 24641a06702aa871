#pragma once

#include <juce_core/juce_core.h>
#include <ostream>

namespace pellory
{
/** How an operation ended: done, or failed with the text the user is shown. Every installer
    step and job answers with one, so success is never told by an empty text. */
class [[nodiscard]] Outcome
{
public:
    static Outcome done() { return {}; }

    /** A failure always carries its text: an empty one would read as success on screen. */
    static Outcome failed (const juce::String& userText)
    {
        jassert (userText.isNotEmpty());
        return Outcome (userText.isNotEmpty() ? userText : juce::String ("?"));
    }

    bool wasDone() const noexcept { return text.isEmpty(); }
    bool hasFailed() const noexcept { return text.isNotEmpty(); }

    /** The failure's text; empty when done. */
    const juce::String& getText() const noexcept { return text; }

    bool operator== (const Outcome& other) const { return text == other.text; }
    bool operator!= (const Outcome& other) const { return text != other.text; }

    /** Lets a test's failure say what happened. */
    friend void PrintTo (const Outcome& outcome, std::ostream* out)
    {
        *out << (outcome.wasDone() ? juce::String ("done") : "failed: " + outcome.text).toStdString();
    }

private:
    Outcome() = default;
    explicit Outcome (juce::String failureText) : text (std::move (failureText)) {}

    juce::String text;
};

} // namespace pellory
