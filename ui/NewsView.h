#pragma once

#include "controller/HubState.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace pellory
{
/** The list of news cards, drawn from the news of the hub's state as last given. */
class NewsView : public juce::Component
{
public:
    NewsView();
    ~NewsView() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows these news; keeps one focusable stand-in per item (Tab reaches it, Return or
        Space opens its link). Repaints only when they changed. */
    void update (std::shared_ptr<const juce::Array<NewsItem>> news);

    int getNumItems() const noexcept { return news->size(); }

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

    std::shared_ptr<const juce::Array<NewsItem>> news = std::make_shared<juce::Array<NewsItem>>();
    std::vector<std::unique_ptr<Item>> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsView)
};

} // namespace pellory
