/*
 * Edits a rich-menu design in memory and keeps the shown tab, the selection and the areas in step
 * with it. Operations on the shown tab go through tab(), which resolves tabIndex by way of
 * currentTab() and yields null for a design without tabs, so they then leave the design alone.
 * Changes to the size or the number of tabs lead to relayoutAllTabs(), which passes over
 * custom-picture tabs. selectedArea is only an id and can outlive its area, so selected() looks it
 * up anew.
 */
#include "app/pages/RichMenu/RichMenuEditorState.h"

#include "core/richmenu/RichMenuLayouts.h"
#include "core/util/Ids.h"

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

// m_original is copied from design, not from opened, which has been moved from by then; this
// relies on design being declared before m_original.
RichMenuEditorState::RichMenuEditorState(RichMenuDesign opened)
    : design(std::move(opened))
    , m_original(design)
{
    // A default tab of 5 among 3 tabs opens tab 2; a negative one, or a design without tabs, gives
    // 0.
    tabIndex = std::min(design.defaultTab, std::max(int(design.tabs.size()) - 1, 0));
    tabIndex = std::max(tabIndex, 0);
}

int RichMenuEditorState::currentTab() const
{
    if (design.tabs.isEmpty())
        return -1;
    return std::clamp(tabIndex, 0, int(design.tabs.size()) - 1);
}

const RichMenuTab *RichMenuEditorState::tab() const
{
    const int t = currentTab();
    return t < 0 ? nullptr : &design.tabs.at(t);
}

// The non-const [] detaches the list, so writing through the pointer leaves m_original untouched
// even where both still share data. The pointer holds only until tabs are added or removed.
RichMenuTab *RichMenuEditorState::tab()
{
    const int t = currentTab();
    return t < 0 ? nullptr : &design.tabs[t];
}

bool RichMenuEditorState::isCustomTab() const
{
    const RichMenuTab *shown = tab();
    return shown && !shown->customImage.isEmpty();
}

void RichMenuEditorState::setTabIndex(int index)
{
    if (index == tabIndex)
        return;
    tabIndex = index;
    if (design.hasTabs())
        selectedArea.reset();
}

void RichMenuEditorState::relayoutAllTabs()
{
    for (RichMenuTab &each : design.tabs) {
        if (!each.customImage.isEmpty())
            continue;
        // A tab whose layout id is unknown keeps its areas as they are.
        const std::optional<RichMenuLayout> layout = RichMenuLayouts::layout(each.layoutId);
        if (!layout)
            continue;
        each.areas = RichMenuLayouts::areas(*layout, design.contentRegion(each), each.areas);
    }
}

void RichMenuEditorState::changeSize(RichMenuSize size)
{
    if (size == design.size)
        return;
    design.size = size;
    const QList<RichMenuLayout> layouts = RichMenuLayouts::layouts(size);
    if (!layouts.isEmpty()) {
        for (RichMenuTab &each : design.tabs) {
            if (!each.customImage.isEmpty())
                continue;
            const std::optional<RichMenuLayout> kept = RichMenuLayouts::layout(each.layoutId);
            // A layout belongs to one size, so a tab whose layout is unknown or made for the other
            // size takes the first layout of the new one. This comes before relayoutAllTabs(),
            // which reads layoutId.
            if (!kept || kept->size != size)
                each.layoutId = layouts.first().id;
        }
    }
    relayoutAllTabs();
    selectedArea.reset();
}

void RichMenuEditorState::addTab()
{
    const QList<RichMenuLayout> layouts = RichMenuLayouts::layouts(design.size);
    const QString wanted = design.size == RichMenuSize::Large ? QStringLiteral("L4") : QStringLiteral("S3");
    QString layoutId;
    const auto found = std::find_if(layouts.begin(), layouts.end(),
                                    [&wanted](const RichMenuLayout &layout) { return layout.id == wanted; });
    if (found != layouts.end())
        layoutId = found->id;
    else if (!layouts.isEmpty())
        layoutId = layouts.first().id;
    RichMenuTab added;
    added.id = Ids::uuidText();
    added.name = QStringLiteral("分頁 ") + QString::number(design.tabs.size() + 1);
    added.layoutId = layoutId;
    design.tabs.append(added);
    // Lays out the earlier tabs too, since their content region may differ once a tab is added.
    relayoutAllTabs();
    setTabIndex(int(design.tabs.size()) - 1);
}

void RichMenuEditorState::removeTab(int position)
{
    if (position < 0 || position >= design.tabs.size())
        return;
    design.tabs.removeAt(position);
    // The number of tabs left. With three tabs and tabIndex 2, removing any one leaves count 2 and
    // tabIndex 1; removing the only tab gives 0, not -1.
    const int count = int(design.tabs.size());
    if (design.defaultTab >= count)
        design.defaultTab = 0;
    // The selection stays: a removal changes the tab shown only when it was past the end.
    tabIndex = std::max(0, std::min(tabIndex, count - 1));
    for (RichMenuTab &each : design.tabs) {
        for (RichMenuArea &area : each.areas) {
            if (area.action.kind == RichMenuActionKind::SwitchTab && area.action.tabIndex >= count)
                area.action.tabIndex = 0;
        }
    }
    relayoutAllTabs();
}

void RichMenuEditorState::moveTab(int position, int offset)
{
    const int destination = position + offset;
    const int count = int(design.tabs.size());
    if (position < 0 || position >= count || destination < 0 || destination >= count)
        return;
    design.tabs.swapItemsAt(position, destination);
    // The default follows its tab through the swap: with default 0, moving tab 0 down makes it 1,
    // and moving tab 1 up makes it 1 too.
    if (design.defaultTab == position)
        design.defaultTab = destination;
    else if (design.defaultTab == destination)
        design.defaultTab = position;
    setTabIndex(destination);
}

void RichMenuEditorState::applyLayout(const RichMenuLayout &layout)
{
    RichMenuTab *shown = tab();
    if (!shown)
        return;
    shown->layoutId = layout.id;
    shown->areas = RichMenuLayouts::areas(layout, design.contentRegion(*shown), shown->areas);
    selectedArea.reset();
}

void RichMenuEditorState::setCustomImage(const QString &fileName)
{
    RichMenuTab *shown = tab();
    if (!shown)
        return;
    shown->customImage = fileName;
    // The picture is gone by now, so relayoutAllTabs() no longer skips this tab and lays it out
    // with the others.
    if (fileName.isEmpty())
        relayoutAllTabs();
    selectedArea.reset();
}

QString RichMenuEditorState::addCustomArea(const RMRect &rect)
{
    RichMenuTab *shown = tab();
    if (!shown)
        return {};
    RichMenuArea added;
    added.id = Ids::uuidText();
    added.rect = rect;
    added.title = QStringLiteral("區塊 ") + QString::number(shown->areas.size() + 1);
    added.fill = CellFill::Theme;
    added.circle = false;
    added.action.kind = RichMenuActionKind::Message;
    added.action.tabIndex = 0;
    shown->areas.append(added);
    selectedArea = added.id;
    return added.id;
}

void RichMenuEditorState::deleteArea(const QString &areaId)
{
    if (RichMenuTab *shown = tab())
        shown->areas.removeIf([&areaId](const RichMenuArea &area) { return area.id == areaId; });
    // Cleared even when no area matched or a different one was selected.
    selectedArea.reset();
}

const RichMenuArea *RichMenuEditorState::area(const QString &areaId) const
{
    const RichMenuTab *shown = tab();
    if (!shown)
        return nullptr;
    for (const RichMenuArea &each : shown->areas) {
        if (each.id == areaId)
            return &each;
    }
    return nullptr;
}

RichMenuArea *RichMenuEditorState::area(const QString &areaId)
{
    RichMenuTab *shown = tab();
    if (!shown)
        return nullptr;
    for (RichMenuArea &each : shown->areas) {
        if (each.id == areaId)
            return &each;
    }
    return nullptr;
}

const RichMenuArea *RichMenuEditorState::selected() const
{
    // An id left over from another tab or a removed area finds nothing here and counts as no
    // selection.
    return selectedArea ? area(*selectedArea) : nullptr;
}

} // namespace OstrelApp
