#pragma once

#include "controller/Controller.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace pellory
{
/** The list of news cards. It keeps nothing: every paint and click reads the Controller. */
class NewsView : public juce::Component
{
public:
    explicit NewsView (Controller* controller);
    ~NewsView() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Keeps one focusable stand-in per news item (Tab reaches it, Return or Space opens its
        link); call after the news changed. */
    void update();

    /** The focusable stand-ins of the items, in list order. */
    std::vector<juce::Component*> getItemComponents() const;

    /** The height the items need (at least 0): the view scrolls inside a viewport. */
    static int contentHeight (int numItems);

    /** The date of an item, "%d/%m/%Y" in the local time zone. */
    static juce::String dateText (juce::int64 createdAt);

    /** The item index of a click at y, or -1 outside every row. */
    static int rowForY (int y, int numItems);

    /** Opens a link; the browser by default, replaceable in tests. Only https links reach it. */
    std::function<void (const juce::URL&)> openLink;

private:
    class Item;
    void openItem (int index);

    Controller* controller;
    std::vector<std::unique_ptr<Item>> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsView)
};

} // namespace pellory
