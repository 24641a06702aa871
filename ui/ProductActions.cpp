#include "ui/ProductActions.h"
#include "text/Translate.h"

namespace pellory
{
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

    if (state == InstallState::notInstalled)
        actions.push_back ({ TRANS ("Installer"), [c, product] { c->install (product); } });

    if (state == InstallState::updateAvailable)
        actions.push_back ({ TRANS ("Mettre à jour"), [c, product] { c->install (product); } });

    if (product.category == "reaktor" && isInstalled)
        actions.push_back ({ TRANS ("Afficher"), [c, id = product.id] { c->showInFolder (id); } });

    if (isInstalled)
        actions.push_back ({ TRANS ("Désinstaller"), [c, product] { c->uninstall (product); } });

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
            return TRANS ("Installé · v") + hub.installedVersionOf (product.id);
        case InstallState::updateAvailable:
            return "v" + hub.installedVersionOf (product.id) + TRANS (" → v") + product.version;
        default:
            return {};
    }
}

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

juce::String actionsKeyOf (const std::vector<ProductAction>& actions)
{
    juce::String key;

    for (const auto& a : actions)
        key << a.label << "|";

    return key;
}

} // namespace pellory
