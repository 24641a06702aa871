/*
 * Shows a search text that is drawn by hand at rest and edited in a real text editor while in use.
 * The focus or a click calls openEditor(); the editor's loss of focus calls closeEditorLater().
 * The text member outlives each editor, and changes pass through setText(), which calls onChange.
 */
#include "ui/SearchField.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
namespace
{
// Shared by the editor and paint(), so the text does not jump when one replaces the other.
constexpr int indent = 12;
}

/** Leaves Escape to the window, which empties the field first and then closes the panel. */
class SearchField::Editor : public juce::TextEditor
{
public:
    bool keyPressed (const juce::KeyPress& key) override
    {
        // false marks the key as unused, so it travels on to the parents.
        return key == juce::KeyPress::escapeKey ? false : juce::TextEditor::keyPressed (key);
    }
};

SearchField::SearchField (const juce::String& placeholderText) : placeholder (placeholderText)
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

SearchField::~SearchField()
{
    // reset() empties the pointer before the editor goes, so focusTarget() answers with the field
    // if asked meanwhile.
    editor.reset();
}

void SearchField::setText (const juce::String& newText)
{
    // Also ends the round trip from the editor's onTextChange when nothing is new.
    if (newText == text)
        return;

    text = newText;

    // When the change was typed, the editor already has it and is left alone.
    if (editor != nullptr && editor->getText() != text)
        editor->setText (text, false);

    repaint();

    if (onChange)
        onChange();
}

juce::Component& SearchField::focusTarget() noexcept
{
    return editor != nullptr ? static_cast<juce::Component&> (*editor) : *this;
}

void SearchField::openEditor()
{
    // A click and the focus can both lead here, so an open editor is reused.
    if (editor == nullptr)
    {
        editor = std::make_unique<Editor>();
        editor->setComponentID ("searchEditor");
        editor->setFont (uiFont (11.0f, false));
        editor->setJustification (juce::Justification::centredLeft);
        // As the form's fields: the placeholder is drawn at the indents, so the left inset is one.
        editor->setIndents (indent, 0);
        editor->setBorder (juce::BorderSize<int> (0, 0, 0, indent));
        editor->setTextToShowWhenEmpty (placeholder, Palette::textMuted);
        editor->setText (text, false);
        editor->onTextChange = [this] { setText (editor->getText()); };
        editor->onFocusLost = [this] { closeEditorLater(); };
        editor->setBounds (getLocalBounds());
        addAndMakeVisible (*editor);
    }

    editor->grabKeyboardFocus();
}

void SearchField::closeEditorLater()
{
    // Not from inside the editor's own callback.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SearchField> (this)] {
        // By now the field may be gone, the editor already closed, or the focus back in it.
        if (safe == nullptr || safe->editor == nullptr || safe->editor->hasKeyboardFocus (true))
            return;

        // From here on paint() draws this copy.
        safe->text = safe->editor->getText();
        safe->editor.reset();
        safe->repaint();
    });
}

void SearchField::focusGained (FocusChangeType)
{
    openEditor();
}

void SearchField::mouseDown (const juce::MouseEvent&)
{
    openEditor();
}

void SearchField::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}

void SearchField::paint (juce::Graphics& g)
{
    // The editor covers the whole field and draws itself.
    if (editor != nullptr)
        return;

    // The look of the editor at rest.
    g.setColour (Palette::field);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setFont (uiFont (11.0f, false));
    g.setColour (text.isEmpty() ? Palette::textMuted : Palette::text);
    g.drawText (text.isEmpty() ? placeholder : text, getLocalBounds().withTrimmedLeft (indent).withTrimmedRight (indent),
                juce::Justification::centredLeft, true);
}

} // namespace pellory
