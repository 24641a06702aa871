#pragma once

#include "model/Product.h"
#include <juce_core/juce_core.h>

namespace pellory
{
/** What the user can ask of the hub from a screen. Screens draw a HubState and act through
    this, never through the Controller: a test gives them a state and records the actions. */
class HubActions
{
public:
    virtual ~HubActions() = default;

    virtual void install (const Product& product) = 0;
    virtual void uninstall (const Product& product) = 0;
    virtual void cancelJob (const juce::String& productId) = 0;
    virtual void showInFolder (const juce::String& productId) = 0;
    virtual void repair (const Product& product) = 0;
    virtual void verify (const Product& product) = 0;
};

} // namespace pellory
