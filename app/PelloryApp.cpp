#include "app/PelloryApp.h"
#include "text/Language.h"
#include "ui/DesktopScale.h"
#include "ui/MainComponent.h"

namespace pellory
{
PelloryApp::~PelloryApp()
{
    mainWindow.reset();
}

void PelloryApp::initialise (const juce::String&)
{
    setUpLanguage();
    mainWindow = std::make_unique<Window> (getApplicationName());
}

void PelloryApp::shutdown()
{
    auto window = std::move (mainWindow); // the pointer is cleared before the window goes
    window.reset();
}

void PelloryApp::systemRequestedQuit()
{
    // The window's cross, the window manager's close and Alt+F4 all come here: while a job
    // runs, the window asks first and its "Quitter" quits.
    if (mainWindow != nullptr)
        if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            if (! content->mayQuitNow())
                return;

    quit();
}

PelloryApp::Window::Window (const juce::String& name)
    : DocumentWindow (name, juce::Colour (0xff0b0c0f), 0, false)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setContentOwned (new MainComponent(), true);
    // The scale is chosen before the window reaches the desktop, so it opens at its size.
    setBounds (scaleAndPlaceWindow ({ getWidth(), getHeight() }));
    addToDesktop();
    setVisible (true);
}

void PelloryApp::Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

} // namespace pellory

#ifndef PELLORY_NO_APP_ENTRY // the window tests link this file without its entry point
using pellory::PelloryApp;
START_JUCE_APPLICATION (PelloryApp)
#endif
