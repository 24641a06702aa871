#include "ui/ProductCard.h"
#include "text/Translate.h"
#include "text/DownloadText.h"
#include "ui/ActionButton.h"
#include "ui/Look.h"
#include "ui/Palette.h"
#include "ui/ProductArtwork.h"
#include "ui/UiFont.h"
#include <utility>

namespace pellory
{
ProductCard::ProductCard (HubActions& a, Product p, std::shared_ptr<const HubState> s)
    : hubActions (&a), product (std::move (p)), state (std::move (s))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Reached with Tab, not by clicking, so the focus ring marks keyboard use only.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    refresh();
}

void ProductCard::setProduct (Product newProduct, std::shared_ptr<const HubState> newState)
{
    product = std::move (newProduct);
    state = std::move (newState);
    // The buttons act on the product they were made for.
    actionsKey = "?";
    shownKey.clear();
    refresh();
}

void ProductCard::refresh (std::shared_ptr<const HubState> newState)
{
    state = std::move (newState);
    refresh();
}

void ProductCard::refresh()
{
    const auto job = state->jobOf (product.id);
    setActions (makeProductActions (*state, *hubActions, product), ! job.running);

    // A progress step is a pixel of the bar at most; the text shows whole percents.
    juce::String key;
    key << (job.running ? "r" : "-") << (job.removing ? "u" : "-") << juce::roundToInt (job.progress * 1000.0)
        << "\x1f" << job.status << "\x1f" << job.message << "\x1f" << statusText (*state, product)
        << "\x1f" << infoText (*state, product) << "\x1f" << downloadLine();

    if (key != shownKey)
    {
        shownKey = key;
        repaint();
    }
}

void ProductCard::setActions (std::vector<ProductAction> actions, bool firstIsPrimary)
{
    const auto key = actionsKeyOf (actions);

    // Same labels: keep the buttons, so that refreshes do not steal focus or a press.
    if (key == actionsKey && buttons.size() == actions.size())
        return;

    // A keyboard user who pressed a button keeps the focus on the card, never on the button
    // that took its place: a second Space must not cancel what the first one started.
    bool hadFocus = false;

    for (auto& b : buttons)
        hadFocus = hadFocus || b->hasKeyboardFocus (false);

    actionsKey = key;
    buttons.clear();
    const bool inPlace = std::exchange (actionsProductId, product.id) == product.id;

    for (size_t i = 0; i < actions.size(); ++i)
    {
        auto button = std::make_unique<ActionButton> (actions[i].label, inPlace);
        button->getProperties().set ("primary", firstIsPrimary && i == 0);
        button->onClick = std::move (actions[i].run);
        addAndMakeVisible (*button, -1);
        buttons.push_back (std::move (button));
    }

    resized();

    if (hadFocus)
        grabKeyboardFocus();
}

void ProductCard::resized()
{
    const auto n = (int) buttons.size();

    if (n == 0)
        return;

    const auto width = (getWidth() - 24 - 8 * n) / n;
    auto x = 16;

    for (auto& button : buttons)
    {
        button->setBounds (x, getHeight() - 44, width, 28);
        x += width + 8;
    }
}

void ProductCard::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 10.0f);

    drawProductArtwork (g, product, { 0.0f, 0.0f, (float) w, 150.0f }, true);

    if (hasKeyboardFocus (false))
        Look::drawFocusRing (g, getLocalBounds().toFloat(), 10.0f);

    g.setColour (Palette::text);
    g.setFont (uiFont (13.0f, true));
    g.drawText (product.name, 16, 158, w - 110, 22, juce::Justification::centredLeft, true);

    g.setColour (Palette::textDim);
    g.setFont (uiFont (10.0f, false));
    g.drawText ("v" + product.version, w - 94, 158, 78, 22, juce::Justification::centredRight, true);

    const auto job = state->jobOf (product.id);

    if (job.running)
    {
        const auto trackWidth = (float) (w - 32);
        const auto p = juce::jlimit (0.02, 1.0, job.progress);

        g.setColour (Palette::field);
        g.fillRoundedRectangle (16.0f, 188.0f, trackWidth, 5.0f, 2.5f);
        g.setColour (Palette::text);
        g.fillRoundedRectangle (16.0f, 188.0f, juce::jmax (0.0f, (float) p * trackWidth), 5.0f, 2.5f);

        g.setColour (Palette::textDim);
        g.drawText (job.removing ? job.status : job.status + "  " + juce::String (juce::roundToInt (job.progress * 100.0)) + " %",
                    16, 198, w - 32, 18, juce::Justification::centredLeft, true);
        g.drawText (downloadLine(), 16, 216, w - 32, 16, juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (Palette::textDim);
    g.drawText (statusText (*state, product), 16, 184, w - 32, 18, juce::Justification::centredLeft, true);

    if (job.message.isNotEmpty())
    {
        // Right under the status's text, so that two lines keep clear of the buttons.
        const auto top = 199, buttonsTop = h - 44;
        g.setColour (Palette::text);
        drawWrappedText (g, job.message, { 16, top, w - 32, buttonsTop - 10 - top }, juce::Justification::topLeft);
    }
    else
    {
        g.drawText (infoText (*state, product), 16, 202, w - 32, 18, juce::Justification::centredLeft, true);
    }
}

void ProductCard::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasClicked() && e.y < 150 && onOpen)
        onOpen (product);
}

bool ProductCard::keyPressed (const juce::KeyPress& key)
{
    // Return or Space on the card itself (not bubbling up from one of its buttons) does what a
    // click on its artwork does.
    if ((key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey) && hasKeyboardFocus (false) && onOpen)
    {
        onOpen (product);
        return true;
    }

    return false;
}

void ProductCard::focusGained (FocusChangeType) { repaint(); }
void ProductCard::focusLost (FocusChangeType) { repaint(); }

juce::String ProductCard::downloadLine() const
{
    return downloadLineOf (state->jobOf (product.id), uiFont (10.0f, false), (float) (getWidth() - 32));
}

juce::String ProductCard::infoText (const HubState& s, const Product& p)
{
    if (const auto damage = s.damageOf (p.id); damage.isDamaged() && s.installStateOf (p) != InstallState::notInstalled)
        return damageText (damage, p);

    if (const auto kept = s.keptDownloads.find (p.id); kept != s.keptDownloads.end() && ! s.jobOf (p.id).running)
        return interruptedDownloadText (kept->second);

    if (p.category == "reaktor" && s.installStateOf (p) != InstallState::notInstalled)
        return TRANS ("Dans le dossier Ensembles de Reaktor 6");

    if (p.priceCents == 0)
        return TRANS ("Gratuit");

    return {};
}

} // namespace pellory
