#pragma once

#include "controller/Controller.h"
#include "ui/HubActions.h"

namespace pellory
{
/** The user's actions, carried out by the Controller. */
class ControllerActions final : public HubActions
{
public:
    explicit ControllerActions (Controller& c) : controller (c) {}

    void install (const Product& product) override { controller.install (product); }
    void uninstall (const Product& product) override { controller.uninstall (product); }
    void cancelJob (const juce::String& productId) override { controller.cancelJob (productId); }
    void showInFolder (const juce::String& productId) override { controller.showInFolder (productId); }
    void repair (const Product& product) override { controller.repair (product); }
    void verify (const Product& product) override { controller.verify (product); }

private:
    Controller& controller;
};

} // namespace pellory
