#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace pellory
{
/** A one-line search field. The text editor behind it exists only while the field has the
    keyboard focus: every JUCE text field keeps a global mouse listener (the desktop's pointer
    poll) going for as long as it exists, and the signed-in screen stays quiet at rest. */
class SearchField : public juce::Component
{
public:
    explicit SearchField (const juce::String& placeholder);
    ~SearchField() override;

    const juce::String& getText() const noexcept { return text; }

    /** Replaces the text and tells onChange. */
    void setText (const juce::String& newText);

    /** The editor while it exists (the field has the focus), else the field itself: the one
        the Tab order lists. */
    juce::Component& focusTarget() noexcept;

    /** Called at every change of the text, as the user types. */
    std::function<void()> onChange;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;

private:
    class Editor;
    void openEditor();
    void closeEditorLater();

    const juce::String placeholder;
    juce::String text;
    std::unique_ptr<Editor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchField)
};

} // namespace pellory
