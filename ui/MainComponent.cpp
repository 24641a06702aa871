#include "ui/MainComponent.h"
#include "controller/SystemOpener.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include <BinaryData.h>

namespace pellory
{
MainComponent::MainComponent() : MainComponent (ControllerSettings::fromEnvironment()) {}

MainComponent::MainComponent (const ControllerSettings& settings)
    : controller (settings),
      submitButton (TRANS ("Se connecter")),
      switchModeButton (TRANS ("Créer un compte")),
      forgotButton (TRANS ("Mot de passe oublié")),
      newsView (&controller),
      newsButton (TRANS ("Nouveautés")),
      supportButton (TRANS ("Support")),
      pluginsButton (TRANS ("Plugins")),
      reaktorButton (TRANS ("Ensembles Reaktor")),
      updatesButton (TRANS ("Mises à jour")),
      shopButton (TRANS ("Boutique")),
      allButton (TRANS ("Tous")),
      installedButton (TRANS ("Installés")),
      availableButton (TRANS ("Disponibles")),
      signOutButton (TRANS ("Se déconnecter")),
      detailPanel (controller)
{
    newsletterToggle.setButtonText (TRANS ("Recevoir les nouveautés et les offres de Quorvane (facultatif)"));
    initialise();
}

void MainComponent::initialise()
{
    onQuitRequested = []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    openUrl = [] (const juce::URL& url) { SystemOpener::openLink (url); };
    openFolder = [] (const juce::File& folder) { SystemOpener::openFolder (folder); };

    setLookAndFeel (&look);
    logo = juce::Drawable::createFromImageData (BinaryData::qvzlogo_svg, (size_t) BinaryData::qvzlogo_svgSize);
    setSize (1000, 680);

    setUpSignedOutScreen();

    for (auto* child : std::initializer_list<juce::Component*> {
             &emailEditor, &passwordEditor, &confirmEditor, &submitButton, &switchModeButton,
             &forgotButton, &newsletterToggle, &viewport, &newsView, &detailPanel,
             &pluginsButton, &reaktorButton, &updatesButton, &newsButton, &shopButton,
             &supportButton, &signOutButton, &allButton, &installedButton, &availableButton })
        addChildComponent (child);

    detailPanel.onClose = [this] { detailPanel.setVisible (false); };

    setUpSignedInScreen();

    gridKey = "?";
    rebuild();
    controller.addChangeListener (this);
    controller.restoreSession();
    rebuild();
}

MainComponent::~MainComponent()
{
    controller.removeChangeListener (this);
    setLookAndFeel (nullptr);
    logo.reset();
    folderButtons.clear();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (controller.takeAccountCreated())
        onAccountCreated();
    else
        rebuild();
}

void MainComponent::rebuild()
{
    const bool signedIn = controller.isSignedIn();

    updateSignedOutVisibility (signedIn);
    updateSignedInVisibility (signedIn);

    if (! signedIn)
    {
        folderButtons.clear();
        repaint();
        return;
    }

    rebuildSignedIn();
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (Palette::window);

    g.setColour (Palette::sidebar);
    g.fillRect (0, 0, w, 44);
    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), w - 44, 0, 44, 44,
                juce::Justification::centred, true);

    if (controller.isSignedIn())
        paintSignedInScreen (g);
    else
        paintSignedOutScreen (g);
}

void MainComponent::resized()
{
    layOutSignedOutScreen();
    layOutSignedInScreen();
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const auto w = getWidth();
    dragFromTitleBar = false;

    if (pos.x >= w - 44 && pos.x < w && pos.y >= 0 && pos.y < 44)
    {
        if (onQuitRequested)
            onQuitRequested();
        return;
    }

    if (pos.y < 44)
    {
        dragFromTitleBar = true;
        dragStartMouse = e.getScreenPosition();

        if (auto* window = getTopLevelComponent())
            dragStartWindow = window->getPosition();
    }
}

void MainComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragFromTitleBar)
        return;

    if (auto* window = getTopLevelComponent())
        window->setTopLeftPosition (dragStartWindow + (e.getScreenPosition() - dragStartMouse));
}

} // namespace pellory
