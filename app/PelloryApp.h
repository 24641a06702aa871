#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace pellory
{
/** The application object: chooses the language, then opens the one borderless window. */
class PelloryApp : public juce::JUCEApplication
{
public:
    PelloryApp() = default;
    ~PelloryApp() override;

    const juce::String getApplicationName() override { return "Pellory"; }
    const juce::String getApplicationVersion() override { return PELLORY_VERSION; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The window: no title bar, no buttons, sized by its content, not resizable. */
    class Window : public juce::DocumentWindow
    {
    public:
        explicit Window (const juce::String& name);
        void closeButtonPressed() override;

        // No frame line around the content: the window is exactly the content's size.
        juce::BorderSize<int> getBorderThickness() override { return {}; }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
    };

private:
    std::unique_ptr<Window> mainWindow;
};

} // namespace pellory
