// The anchor for the idle and start-up benchmarks: a window of the hub's size, built with the
// same JUCE library and flags, that paints one colour and does nothing else.
#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory::bench
{
class BareContent final : public juce::Component
{
public:
    BareContent() { setSize (1000, 680); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0b0c0f)); }
};

class BareWindowApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "BareWindow"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<Window>();
    }

    void shutdown() override { window.reset(); }

private:
    struct Window final : public juce::DocumentWindow
    {
        Window() : DocumentWindow ("BareWindow", juce::Colour (0xff0b0c0f), 0, true)
        {
            setUsingNativeTitleBar (false);
            setTitleBarHeight (0);
            setContentOwned (new BareContent(), true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        juce::BorderSize<int> getBorderThickness() override { return {}; }
        void closeButtonPressed() override { juce::JUCEApplication::quit(); }
    };

    std::unique_ptr<Window> window;
};
} // namespace pellory::bench

using pellory::bench::BareWindowApp;
START_JUCE_APPLICATION (BareWindowApp)
