#pragma once

// The working state of the rich-menu editor: the design being edited (a copy;
// nothing reaches the database before the editor saves), the tab shown, the
// area selected, and the design as the editor was opened with, which decides
// whether closing must ask first. Its operations change the size, the tabs,
// their layouts and pictures and the areas of custom-picture tabs; they show
// nothing and need no widget, so the editor's views only call them.
//
// A tab is addressed by its position. The tab being edited is the one at
// min(tabIndex, tabs - 1): a tabIndex left over from before a removal means the
// last tab. The default tab and the targets of tab switches are positions too,
// and moving or removing tabs renumbers none of them; one that no longer
// exists after a removal becomes 0.

#include "core/richmenu/RMRect.h"
#include "core/richmenu/RichMenuDesign.h"
#include "core/richmenu/RichMenuLayout.h"

#include <optional>

namespace OstrelApp {

class RichMenuEditorState
{
public:
    explicit RichMenuEditorState(Ostrel::RichMenuDesign design);

    Ostrel::RichMenuDesign design;
    // Position of the tab being edited, as stored (see currentTab()).
    int tabIndex = 0;
    // The area whose inspector is shown; none: the whole menu's.
    std::optional<QString> selectedArea;

    const Ostrel::RichMenuDesign &original() const { return m_original; }
    bool hasEdits() const { return design != m_original; }

    // tabIndex held to the tabs; -1 for a design without tabs.
    int currentTab() const;
    // The tab being edited; none for a design without tabs.
    const Ostrel::RichMenuTab *tab() const;
    Ostrel::RichMenuTab *tab();
    bool isCustomTab() const;

    // Shows another tab. While the design has tabs (the header's picker is
    // shown) any change of the tab shown clears the selection.
    void setTabIndex(int index);

    void changeSize(Ostrel::RichMenuSize size);
    // A new last tab named "分頁 N" with layout L4 (large) or S3 (compact), shown at once.
    void addTab();
    void removeTab(int position);
    // Swaps the tab with its neighbour `offset` away (-1 up, +1 down); past either end nothing happens.
    void moveTab(int position, int offset);
    void applyLayout(const Ostrel::RichMenuLayout &layout);
    // Every layout tab's areas laid into its layout's cells again, content kept by position.
    void relayoutAllTabs();
    // The custom picture of the tab being edited; an empty name makes it a layout tab again.
    void setCustomImage(const QString &fileName);

    // A new area of a custom-picture tab, titled "區塊 N", with an empty message
    // action; appended above the others and selected. Its id.
    QString addCustomArea(const Ostrel::RMRect &rect);
    // Removes every area with this id from the tab being edited and clears the selection.
    void deleteArea(const QString &areaId);
    // The area with this id on the tab being edited (the first such), or none.
    Ostrel::RichMenuArea *area(const QString &areaId);
    const Ostrel::RichMenuArea *area(const QString &areaId) const;
    // The selected area when it lies on the tab being edited.
    const Ostrel::RichMenuArea *selected() const;

private:
    Ostrel::RichMenuDesign m_original;
};

} // namespace OstrelApp
