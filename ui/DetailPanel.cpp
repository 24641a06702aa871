/*
 * Shows one product in full: artwork, name, version, price, status, action buttons and a scrolling
 * description. show() opens the panel on a product, update() brings changed product data and
 * refresh() with an argument brings a new state; they lead to the refresh() without arguments,
 * which compares remembered keys with fresh ones and rebuilds the buttons or repaints only on a
 * difference. Painting and refreshing both read the state, so show() has to come first.
 */
#include "ui/DetailPanel.h"
#include "text/Translate.h"
#include "ui/ActionButton.h"
#include "ui/Look.h"
#include "ui/Palette.h"
#include "ui/ProductArtwork.h"
#include "ui/UiFont.h"
#include <utility>

namespace pellory
{
DetailPanel::DetailPanel (HubActions& a) : hubActions (&a)
{
    setWantsKeyboardFocus (true);
    // False leaves ownership here: description is a member, and the viewport must not delete it.
    descriptionViewport.setViewedComponent (&description, false);
    // Only a vertical bar is shown; the third flag still allows vertical scrolling while that bar
    // is absent.
    descriptionViewport.setScrollBarsShown (true, false, true, false);
    descriptionViewport.setWantsKeyboardFocus (false);
    descriptionViewport.setScrollBarThickness (12);
    // Clicks on the text fall through to the viewport behind it.
    description.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (descriptionViewport);

    verifyButton.setButtonText (TRANS ("Vérifier les fichiers"));
    // The product is read at the click, so this one button serves whichever product is shown and
    // is never rebuilt.
    verifyButton.onClick = [this] { hubActions->verify (product); };
    // Added hidden; refresh() decides when it appears.
    addChildComponent (verifyButton);
}

namespace
{
juce::Font descriptionFont() { return uiFont (13.0f, false); }
juce::Font statusFont() { return uiFont (12.0f, false); }
juce::Font downloadFont() { return uiFont (11.0f, false); }
// Shared by paint() and layOutVerifyButton(), which keeps the button level with the status text.
constexpr int statusTop = 386, downloadTop = 403;
} // namespace

void DetailPanel::DescriptionText::paint (juce::Graphics& g)
{
    g.setColour (Palette::text);
    g.setFont (descriptionFont());
    drawWrappedText (g, text, getLocalBounds(), juce::Justification::topLeft);
}

void DetailPanel::layOutDescription()
{
    const auto text = product.description.isNotEmpty() ? product.description : product.tagline;
    const auto area = juce::Rectangle<int> (32, 470, getWidth() - 64, getHeight() - 470 - 16);
    descriptionViewport.setBounds (area.withWidth (area.getWidth() + 12)); // the thumb beside the text, not over it
    const auto font = descriptionFont();
    // Counted with the same font and width that DescriptionText::paint() draws with; if they
    // differed, the height below would cut the text off or leave a gap.
    const auto lines = wrappedLineCount (font, text, (float) area.getWidth());
    const auto height = (int) std::ceil ((float) lines * font.getHeight()) + 4;

    // Only a new text scrolls back to the top. Resizing and updates come through here too, and
    // must not lose the reader's place.
    if (text != description.text)
    {
        description.text = text;
        description.repaint();
        descriptionViewport.setViewPosition (0, 0);
    }

    description.setSize (juce::jmax (0, area.getWidth()), height);
}

void DetailPanel::show (const Product& p, std::shared_ptr<const HubState> newState, bool fromKeyboard)
{
    state = std::move (newState);
    shownFromKeyboard = fromKeyboard;
    product = p;
    // A key no action list can have: an empty one would match a product with no actions
    // and leave the previous product's buttons, acting on that product, in place.
    actionsKey = "?";
    // No real status equals this, since refresh() builds one with a \x1f separator in it, so the
    // next refresh() is sure to repaint.
    shownStatus = "?";
    layOutDescription();
    actionsProductId.clear(); // opening is no swap: the pointer is on the card
    refresh();
    setVisible (true);
    toFront (true); // takes the focus too, once the panel is on screen
}

void DetailPanel::update (const Product& p)
{
    // Unchanged data stops here, so buttons, focus and scroll position stay as they are.
    if (productSignature (p) == productSignature (product))
        return;

    product = p;
    actionsKey = "?";
    shownStatus = "?";
    layOutDescription();
    refresh();
}

void DetailPanel::refresh (std::shared_ptr<const HubState> newState)
{
    state = std::move (newState);
    refresh();
}

void DetailPanel::refresh()
{
    auto offered = makeProductActions (*state, *hubActions, product);
    const auto key = actionsKeyOf (offered);

    if (key != actionsKey)
    {
        // Noted before buttons.clear(), which destroys the focused button and its focus along with
        // it.
        bool hadFocus = false;

        for (auto& b : buttons)
            hadFocus = hadFocus || b->hasKeyboardFocus (false);

        actionsKey = key;
        buttons.clear();
        // Stores the new id and compares the old one. It is true only when buttons of this same
        // product are being replaced, and the new ones then ignore the mouse at first; after
        // show() has cleared the id, they accept clicks at once.
        const bool inPlace = std::exchange (actionsProductId, product.id) == product.id;

        for (size_t i = 0; i < offered.size(); ++i)
        {
            auto button = std::make_unique<ActionButton> (offered[i].label, inPlace);
            button->getProperties().set ("primary", i == 0);
            button->onClick = std::move (offered[i].run);
            addAndMakeVisible (*button, -1);
            buttons.push_back (std::move (button));
        }

        // Called by hand because the panel's size has not changed: without it the new buttons
        // would keep empty bounds.
        resized();

        // As on the card: the focus goes to the panel, never to the button that took the
        // pressed one's place.
        if (hadFocus)
        {
            // Set before the grab, because focusGained() reads it to decide whether the ring is
            // drawn.
            shownFromKeyboard = true;
            grabKeyboardFocus();
        }
    }

    const auto job = state->jobOf (product.id);
    const auto installedState = state->installStateOf (product);
    // Verifying is offered only when the product is installed and no job is running on it.
    const bool offerVerify = ! job.running
                             && (installedState == InstallState::installed || installedState == InstallState::updateAvailable);

    if (offerVerify != verifyButton.isVisible())
    {
        verifyButton.setVisible (offerVerify);
        layOutVerifyButton();
    }

    // Everything else it paints is the product's own data, which arrives through update().
    const auto status = statusText (*state, product) + "\x1f" + downloadLine();

    if (status != shownStatus)
    {
        shownStatus = status;
        repaint();
    }
}

void DetailPanel::resized()
{
    layOutDescription();

    // Buttons 120 wide with gaps of 8: the left edges fall at 32, 160, 288 and so on.
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (32 + 128 * (int) i, 420, 120, 30);

    layOutVerifyButton();
}

void DetailPanel::layOutVerifyButton()
{
    // At the right end of the status line, as wide as its label.
    const auto width = (int) std::ceil (textWidthOf (uiFont (10.0f, true), verifyButton.getButtonText())) + 24; // the buttons' font
    verifyButton.setBounds (getWidth() - 32 - width, statusTop - 1, width, 22);
}

juce::String DetailPanel::downloadLine() const
{
    // Uses the font and width that paint() draws with. refresh() compares this same string, so a
    // change in the line is what triggers the repaint.
    return downloadLineOf (state->jobOf (product.id), downloadFont(), (float) (getWidth() - 64));
}

void DetailPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (Palette::window);

    g.setColour (Palette::line);
    g.fillRect (0, 0, 1, h);

    drawProductArtwork (g, product, { 0.0f, 0.0f, (float) w, 240.0f }, false);

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // The close button is only painted, not a component: this circle has to stay in step with the
    // square tested in mouseUp().
    g.fillEllipse ((float) (w - 48), 12.0f, 32.0f, 32.0f);
    g.setColour (juce::Colours::white);
    g.drawLine ((float) (w - 37), 23.0f, (float) (w - 27), 33.0f, 1.6f);
    g.drawLine ((float) (w - 27), 23.0f, (float) (w - 37), 33.0f, 1.6f);

    // The panel's own focus stands for its close button (Escape closes).
    if (ringVisible && hasKeyboardFocus (false))
        Look::drawFocusRing (g, { (float) (w - 52), 8.0f, 40.0f, 40.0f }, 20.0f);

    g.setColour (Palette::textDim);
    g.setFont (uiFont (12.0f, false));
    g.drawText ("Quorvane", 32, 256, w - 64, 20, juce::Justification::centredLeft, true);

    g.setColour (Palette::text);
    g.setFont (uiFont (26.0f, true));
    g.drawText (product.name, 32, 278, w - 64, 36, juce::Justification::centredLeft, true);

    const juce::String captions[] = { TRANS ("VERSION"), TRANS ("PRIX") };
    const juce::String values[] = { "v" + product.version, priceText (product.priceCents, product.currency) };

    for (int k = 0; k < 2; ++k)
    {
        const auto x = 32 + 120 * k;

        g.setColour (Palette::textMuted);
        g.setFont (uiFont (9.0f, false));
        g.drawText (captions[k], x, 330, 110, 14, juce::Justification::centredLeft, true);

        g.setColour (Palette::text);
        g.setFont (uiFont (12.0f, true));
        g.drawText (values[k], x, 346, 110, 18, juce::Justification::centredLeft, true);
    }

    g.setColour (Palette::line);
    g.fillRect (32, 380, w - 64, 1);

    // The status text ends 8 pixels before the verify button, or at the right margin when that is
    // hidden.
    const auto statusRight = verifyButton.isVisible() ? verifyButton.getX() - 8 : w - 32;
    g.setColour (Palette::textDim);
    g.setFont (statusFont());
    g.drawText (statusText (*state, product), 32, statusTop, statusRight - 32, 18, juce::Justification::centredLeft, true);

    g.setFont (downloadFont());
    g.drawText (downloadLine(), 32, downloadTop, w - 64, 16, juce::Justification::centredLeft, true);
}

void DetailPanel::mouseUp (const juce::MouseEvent& e)
{
    const auto w = getWidth();

    if (e.x >= w - 48 && e.x < w - 16 && e.y >= 12 && e.y < 44 && onClose)
        onClose();
}

// JUCE offers a key the focused child leaves unused to its parent, so this also runs while one of
// the buttons has the focus.
bool DetailPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && onClose)
    {
        onClose();
        return true;
    }

    // The arrows, page keys, Home and End scroll the description, wherever the focus is in the panel.
    return descriptionViewport.keyPressed (key);
}

void DetailPanel::focusGained (FocusChangeType cause)
{
    // Focus gained by a mouse click draws no ring, unless the panel was opened from the keyboard.
    ringVisible = shownFromKeyboard || cause == focusChangedByTabKey;
    repaint();
}

void DetailPanel::focusLost (FocusChangeType)
{
    // Cleared so that a later focus by mouse shows no ring. ringVisible can stay as it is, because
    // paint() also asks for the actual focus.
    shownFromKeyboard = false;
    repaint();
}

// The amount is in hundredths: 4900 gives "49" and 4950 gives "49.50", each followed by the
// currency. Zero and negative amounts return a text of their own, without a currency.
juce::String DetailPanel::priceText (int priceCents, const juce::String& currency)
{
    if (priceCents == 0)
        return TRANS ("Gratuit");

    if (priceCents < 0)
        return TRANS ("—");

    // Whole amounts go through the integer form: a double with no decimals would switch to
    // exponent notation from a million units on.
    const auto amount = priceCents % 100 == 0 ? juce::String (priceCents / 100)
                                              : juce::String (priceCents / 100.0, 2);
    return amount + " " + currency;
}

} // namespace pellory
