// Paints parts of the hub into PNG files, in a process of its own.
//
//   pellory_ui_pictures artwork OUT.png ID:CATEGORY...   each product's card artwork (300 x 150),
//                                                        one under the other
//   pellory_ui_pictures screenshots FOLDER              a sheet of artworks and the two signed-out
//                                                        forms, for a person to look at
//
// The artwork test compares what two such processes paint, so that any dependence on the
// process (a random seed, a pointer, a per-process hash) shows. Exits with 0 when every file
// was written.
#include "support/Sandbox.h"
#include "ui/WindowDriver.h"
#include "ui/Palette.h"
#include "ui/ProductArtwork.h"
#include "ui/ProductFixtures.h"
#include "ui/UiTestSupport.h"
#include <cstdio>

namespace pellory
{
namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool paintArtworks (const juce::File& out, const juce::StringArray& products)
{
    juce::Image strip (juce::Image::ARGB, 300, juce::jmax (1, 150 * products.size()), true);
    {
        juce::Graphics g (strip);

        for (int i = 0; i < products.size(); ++i)
            drawProductArtwork (g, artworkProduct (products[i].upToFirstOccurrenceOf (":", false, false), products[i].fromFirstOccurrenceOf (":", false, false)),
                                { 0.0f, 150.0f * (float) i, 300.0f, 150.0f }, false);
    }
    return writePng (strip, out);
}

bool paintScreenshots (const juce::File& folder)
{
    const Product products[] = {
        artworkProduct ("vardune", "plugin", "Vardune"),
        artworkProduct ("vardune-quen", "plugin", "Vardune Quen"),
        artworkProduct ("glasswork", "plugin", "Glasswork"),
        artworkProduct ("mirel-cax", "reaktor", "Mirel CAX"),
        artworkProduct ("orlune", "reaktor", "Orlune"),
        artworkProduct ("plim-varo", "reaktor", "Plim Varo"),
        artworkProduct ("tessel", "reaktor", "Tessel"),
        artworkProduct ("vardune-lite", "plugin", "Vardune Lite"),
    };

    juce::Image sheet (juce::Image::ARGB, 1400, 20 + 2 * 170 + 2 * 260, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (Palette::window);

        for (int i = 0; i < 8; ++i)
            drawProductArtwork (g, products[i], { 20.0f + (float) (i % 4) * 320.0f, 20.0f + (float) (i / 4) * 170.0f, 300.0f, 150.0f }, true);

        for (int i = 0; i < 6; ++i)
            drawProductArtwork (g, products[i], { 20.0f + (float) (i % 3) * 460.0f, 360.0f + (float) (i / 3) * 260.0f, 440.0f, 240.0f }, false);
    }

    if (! writePng (sheet, folder.getChildFile ("artwork.png")))
        return false;

    // The signed-out forms, filled in, with a refusal on the status line.
    Sandbox sandbox;
    MainComponent mc (sandboxSettings (sandbox.root()));
    WindowDriver driver (mc);
    driver.emailEditor().setText ("ada@example.org");
    driver.passwordEditor().setText ("secret");

    for (bool signUp : { false, true })
    {
        driver.setSignUpMode (signUp);
        mc.getController().setStatusMessage ("E-mail ou mot de passe incorrect.");

        if (signUp)
        {
            driver.confirmEditor().setText ("secreT");
            driver.newsletterToggle().setToggleState (true, juce::dontSendNotification);
            driver.submitForm();
        }

        if (! writePng (paintToImage (mc), folder.getChildFile (signUp ? "signed-out-signup.png" : "signed-out-signin.png")))
            return false;
    }

    return true;
}

juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace
} // namespace pellory

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = &pellory::noApplication;
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::String mode (argc > 1 ? argv[1] : "");
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argc > 2 ? argv[2] : "")));
    bool written = false;

    if (mode == "artwork" && argc > 2)
    {
        juce::StringArray products;

        for (int i = 3; i < argc; ++i)
            products.add (juce::String::fromUTF8 (argv[i]));

        written = pellory::paintArtworks (target, products);
    }
    else if (mode == "screenshots" && argc > 2)
    {
        written = pellory::paintScreenshots (target);
    }
    else
    {
        std::fprintf (stderr, "usage: %s artwork OUT.png ID:CATEGORY... | screenshots FOLDER\n", argv[0]);
        return 2;
    }

    if (! written)
        std::fprintf (stderr, "could not write %s\n", target.getFullPathName().toRawUTF8());

    return written ? 0 : 1;
}
