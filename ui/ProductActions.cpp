/*
 * Turns the hub's state for one product into what its views show: the buttons it offers, its
 * status line, a damage summary and a download line cut to a width. A running job takes precedence
 * over the install state, and damage over a pending update, in both the actions and the status
 * text. productSignature() and actionsKeyOf() reduce a product and an action list to strings, so
 * that a caller can compare them and skip work when nothing changed.
 */
#include "ui/ProductActions.h"
#include "text/Translate.h"
#include "text/DownloadText.h"

namespace pellory
{
// Each lambda copies the product or its id, so the actions may outlive those arguments, but target
// is held by plain pointer and must live as long as they do. Order matters: the card marks the
// first action as primary when no job runs.
std::vector<ProductAction> makeProductActions (const HubState& hub, HubActions& target, const Product& product)
{
    auto* c = &target;
    std::vector<ProductAction> actions;

    if (const auto job = hub.jobOf (product.id); job.running)
    {
        if (job.removing)
            return actions; // a removal cannot be cancelled, and nothing else may start meanwhile

        actions.push_back ({ TRANS ("Annuler"), [c, id = product.id] { c->cancelJob (id); } });
        return actions;
    }

    const auto state = hub.installStateOf (product);
    const bool isInstalled = state == InstallState::installed || state == InstallState::updateAvailable;

    // A repair installs the catalogue's version, so it stands for an update too.
    if (isInstalled && hub.isDamaged (product.id))
        actions.push_back ({ TRANS ("Réparer"), [c, product] { c->repair (product); } });
    else if (state == InstallState::notInstalled)
        actions.push_back ({ TRANS ("Installer"), [c, product] { c->install (product); } });
    else if (state == InstallState::updateAvailable)
        actions.push_back ({ TRANS ("Mettre à jour"), [c, product] { c->install (product); } });

    if (product.category == "reaktor" && isInstalled)
        actions.push_back ({ TRANS ("Afficher"), [c, id = product.id] { c->showInFolder (id); } });

    if (isInstalled)
        actions.push_back ({ TRANS ("Désinstaller"), [c, product] { c->uninstall (product); } });

    // The branches above yield three at most, for instance update, show and uninstall for an
    // ensemble, so this cuts only if another action is added.
    if (actions.size() > 3)
        actions.resize (3);

    return actions;
}

juce::String statusText (const HubState& hub, const Product& product)
{
    const auto job = hub.jobOf (product.id);

    if (job.running)
        return job.status;

    switch (hub.installStateOf (product))
    {
        case InstallState::unavailable:
            return TRANS ("Bientôt");
        case InstallState::notInstalled:
            return TRANS ("Non installé");
        case InstallState::installed:
        case InstallState::updateAvailable:
            if (hub.isDamaged (product.id))
                return TRANS ("Endommagé · v") + hub.installedVersionOf (product.id);

            if (hub.installStateOf (product) == InstallState::installed)
                return TRANS ("Installé · v") + hub.installedVersionOf (product.id);

            return "v" + hub.installedVersionOf (product.id) + TRANS (" → v") + product.version;
        default:
            return {};
    }
}

// Only the first kind of damage found is named: with 3 missing and 5 changed files, the text
// speaks of the 3 missing ones.
juce::String damageText (const ProductHealth& health, const Product& product)
{
    const auto counted = [] (int n, const juce::String& one, const juce::String& many) {
        return (n == 1 ? one : many).replace ("%1", juce::String (n));
    };

    // Ensembles are single files; plug-in bundles and applications are folders.
    if (health.missingItems > 0)
        return product.category == "reaktor"
                   ? counted (health.missingItems, TRANS ("Fichier absent"), TRANS ("%1 fichiers absents"))
                   : counted (health.missingItems, TRANS ("Dossier absent"), TRANS ("%1 dossiers absents"));

    if (health.missingFiles > 0)
        return counted (health.missingFiles, TRANS ("%1 fichier manquant"), TRANS ("%1 fichiers manquants"));

    if (health.changedFiles > 0)
        return counted (health.changedFiles, TRANS ("%1 fichier modifié"), TRANS ("%1 fichiers modifiés"));

    return {};
}

float textWidthOf (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

juce::String downloadLineOf (const Job& job, const juce::Font& font, float width)
{
    // The step is recognised by its translated name, so job.status must come from the same
    // translation key.
    if (! job.running || job.removing || job.status != TRANS ("Téléchargement") || (job.bytesDone <= 0 && job.bytesTotal <= 0))
        return {};

    auto figures = downloadFiguresOf (job);

    for (const bool withSpeed : { true, false })
        if (const auto text = downloadProgressText (figures, withSpeed); textWidthOf (font, text) <= width)
            return text;

    // Neither form fitted; this last one is returned without being measured and can still exceed
    // the width.
    figures.bytesPerSecond = -1.0;
    return downloadProgressText (figures);
}

// A field that a view starts to show or use must be added here, or its change goes unnoticed. The
// separators keep id "ab" with version "c" apart from id "a" with version "bc".
juce::String productSignature (const Product& p)
{
    // Fields are separated by a control character no catalogue text carries unescaped.
    const juce::String sep ("\x1f");
    juce::String s;
    s << p.id << sep << p.version << sep << p.name << sep << p.tagline << sep << p.description << sep
      << p.buyUrl << sep << p.image << sep << p.currency << sep << p.category << sep << p.priceCents
      << sep << (p.availableHere ? "1" : "0");

    for (const auto& entry : p.install)
        s << sep << entry.path << sep << entry.to;

    return s;
}

// Only labels count, so lists made for different products can share a key;
// ProductCard::setProduct() therefore resets its stored key to force new buttons.
juce::String actionsKeyOf (const std::vector<ProductAction>& actions)
{
    juce::String key;

    for (const auto& a : actions)
        key << a.label << "|";

    return key;
}

} // namespace pellory
