// The designer's working state: the tab shown, sizes, tabs added, removed and
// moved with their default and switch targets, layouts applied and pictures
// set and cleared, and areas drawn and deleted on custom-picture tabs.
#include "app/pages/RichMenu/RichMenuEditorState.h"
#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTemplates.h"

#include <gtest/gtest.h>

using namespace Ostrel;
using OstrelApp::RichMenuEditorState;

namespace {

// Searches the template list by id and builds a design from the match. An unknown id records a
// non-fatal failure and yields a default-constructed design, so the calling test keeps running and
// its later expectations may fail too.
RichMenuDesign fromTemplate(const QString &id)
{
    for (const RichMenuTemplates::Template &entry : RichMenuTemplates::all()) {
        if (entry.id == id)
            return entry.make();
    }
    ADD_FAILURE() << "no template " << id.toStdString();
    return {};
}

RichMenuLayout layout(const QString &id)
{
    // EXPECT_TRUE does not leave the function, so value_or hands back an empty layout where
    // dereferencing an empty optional would be undefined.
    const std::optional<RichMenuLayout> found = RichMenuLayouts::layout(id);
    EXPECT_TRUE(found.has_value()) << id.toStdString();
    return found.value_or(RichMenuLayout{});
}

// A design of `count` layout tabs ("L4"), each laid out.
RichMenuDesign tabbed(int count)
{
    // The tabs are added through the editor state, so they come out laid out just as the designer
    // leaves them. The blank template starts with one tab: a count of 3 calls addTab twice, a
    // count of 1 returns the design as the template made it.
    RichMenuDesign design = fromTemplate(QStringLiteral("blank"));
    RichMenuEditorState state(design);
    while (state.design.tabs.size() < count)
        state.addTab();
    return state.design;
}

// The callers' interest is the action; the id and rectangle stay at their defaults.
RichMenuArea switchArea(int target)
{
    RichMenuArea area;
    area.action.kind = RichMenuActionKind::SwitchTab;
    area.action.tabIndex = target;
    return area;
}

} // namespace

TEST(RichMenuEditorStateTest, OpensOnTheDefaultTabHeldToTheTabs)
{
    RichMenuDesign design = tabbed(2);
    // Two tabs have indexes 0 and 1, so a default of 4 opens on 1. Holding the index does not
    // count as an edit.
    design.defaultTab = 4;
    RichMenuEditorState state(design);
    EXPECT_EQ(state.tabIndex, 1);
    EXPECT_FALSE(state.hasEdits());
    // Written straight into the field, past the range and without setTabIndex. currentTab() and
    // tab() hold the value when it is read, so 7 gives 1.
    state.tabIndex = 7;
    EXPECT_EQ(state.currentTab(), 1);
    // The addresses are compared: tab() points into the state's own design, and other tests depend
    // on that when they change areas through it.
    EXPECT_EQ(state.tab(), &state.design.tabs[1]);

    RichMenuDesign empty = design;
    // Without tabs there is no index to hold to, so currentTab() gives -1 and tab() null. Drawing
    // an area and applying a layout must then leave the design untouched.
    empty.tabs.clear();
    RichMenuEditorState none(empty);
    EXPECT_EQ(none.currentTab(), -1);
    EXPECT_EQ(none.tab(), nullptr);
    none.addCustomArea({0, 0, 0.1, 0.1});
    none.applyLayout(layout(QStringLiteral("L6")));
    EXPECT_EQ(none.design, empty);
}

TEST(RichMenuEditorStateTest, TheSameSizeChangesNothingAndKeepsTheSelection)
{
    RichMenuEditorState state(fromTemplate(QStringLiteral("restaurant")));
    state.selectedArea = state.tab()->areas.first().id;
    // The restaurant design is Large already. A relayout here would clear the selection, as a real
    // size change does, so the call has to return before doing any work.
    state.changeSize(RichMenuSize::Large);
    EXPECT_FALSE(state.hasEdits());
    EXPECT_TRUE(state.selectedArea.has_value());
}

TEST(RichMenuEditorStateTest, CompactGivesLayoutTabsS3KeepingContentAndLeavesCustomTabsAlone)
{
    RichMenuEditorState state(fromTemplate(QStringLiteral("tabs")));
    state.setTabIndex(2);
    state.setCustomImage(QStringLiteral("own.jpg"));
    // Copied after the picture is set, so the comparison at the end covers the whole custom tab,
    // its areas and layout id included.
    const RichMenuTab custom = state.design.tabs[2];
    const RichMenuArea firstBefore = state.design.tabs[0].areas[0];
    state.selectedArea = firstBefore.id;
    // An id that names no layout: the size change must still give this tab S3, which shows that
    // the new layout does not depend on finding the old one.
    state.design.tabs[1].layoutId = QStringLiteral("nothing-like-it");

    state.changeSize(RichMenuSize::Compact);
    EXPECT_EQ(state.design.size, RichMenuSize::Compact);
    EXPECT_FALSE(state.selectedArea.has_value());
    for (int t : {0, 1}) {
        const RichMenuTab &tab = state.design.tabs[t];
        EXPECT_EQ(tab.layoutId, QStringLiteral("S3")) << t;
        EXPECT_EQ(tab.areas.size(), layout(QStringLiteral("S3")).cells.size()) << t;
    }
    const RichMenuArea &firstAfter = state.design.tabs[0].areas[0];
    // The area keeps its identity and content across the size change; its rectangle is what the
    // new cell replaces.
    EXPECT_EQ(firstAfter.id, firstBefore.id);
    EXPECT_EQ(firstAfter.title, firstBefore.title);
    EXPECT_EQ(firstAfter.icon, firstBefore.icon);
    EXPECT_EQ(firstAfter.action, firstBefore.action);
    // Below the compact tab bar.
    EXPECT_NEAR(firstAfter.rect.y, tabBarShare(RichMenuSize::Compact), 1e-9);
    EXPECT_EQ(state.design.tabs[2], custom);
}

TEST(RichMenuEditorStateTest, AnUnknownLayoutIsSkippedByARelayout)
{
    RichMenuEditorState state(tabbed(2));
    // Adding a tab lays the others out again. With no layout to be found for this id there are no
    // cells to fill, so the areas must stay exactly as they were.
    state.design.tabs[0].layoutId = QStringLiteral("gone");
    const QList<RichMenuArea> kept = state.design.tabs[0].areas;
    state.addTab();
    EXPECT_EQ(state.design.tabs[0].areas, kept);
}

TEST(RichMenuEditorStateTest, AddingATabMakesItTheTabShownAndMovesTheOthersBelowTheBar)
{
    RichMenuDesign compact = fromTemplate(QStringLiteral("blank"));
    RichMenuEditorState small(compact);
    small.changeSize(RichMenuSize::Compact);
    ASSERT_EQ(small.design.tabs.size(), 1);
    // A single tab has no bar, so its areas start at the top edge. The second tab brings the bar,
    // and the same area then starts at tabBarShare.
    EXPECT_NEAR(small.design.tabs[0].areas[0].rect.y, 0, 1e-12);
    small.addTab();
    ASSERT_EQ(small.design.tabs.size(), 2);
    EXPECT_EQ(small.design.tabs[1].name, QStringLiteral("分頁 2"));
    // The new tab's layout follows the menu's size: S3 for compact here, L4 for large below.
    EXPECT_EQ(small.design.tabs[1].layoutId, QStringLiteral("S3"));
    EXPECT_EQ(small.tabIndex, 1);
    EXPECT_NEAR(small.design.tabs[0].areas[0].rect.y, tabBarShare(RichMenuSize::Compact), 1e-9);

    RichMenuEditorState large(fromTemplate(QStringLiteral("blank")));
    large.addTab();
    const RichMenuTab &added = large.design.tabs[1];
    EXPECT_EQ(added.layoutId, QStringLiteral("L4"));
    ASSERT_EQ(added.areas.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(added.areas[i].title, QStringLiteral("按鈕 ") + QString::number(i + 1));
        EXPECT_EQ(added.areas[i].action.kind, RichMenuActionKind::None);
    }
}

TEST(RichMenuEditorStateTest, RemovingTabsRenumbersNoTargetAndResetsThoseThatAreGone)
{
    // Targets and the default are plain indexes that removal does not shift; one that falls
    // outside the remaining tabs becomes 0. In the first case two of three tabs remain, so target
    // 2 is reset to 0 while default 1 stays.
    struct Case
    {
        int tabs;
        int removed;
        int target;
        int expectedTarget;
        int defaultTab;
        int expectedDefault;
    };
    const Case cases[] = {
        {3, 0, 2, 0, 1, 1}, // 2 no longer exists; the default 1 now names the former third tab
        {4, 1, 2, 2, 2, 2}, // 2 stays and now switches to the former fourth tab
        {3, 0, 1, 1, 2, 0}, // the default past the end becomes the first tab
    };
    for (const Case &c : cases) {
        RichMenuDesign design = tabbed(c.tabs);
        design.defaultTab = c.defaultTab;
        // The tab holding the switch must survive the removal, so it is tab 1 when tab 0 goes and
        // tab 0 otherwise.
        const int owner = c.removed == 0 ? 1 : 0;
        // Areas past the layout's cells go at a relayout: the switch is a cell's.
        design.tabs[owner].areas[0].action = switchArea(c.target).action;
        RichMenuEditorState state(design);
        state.removeTab(c.removed);
        // A tab behind the removed one moves down by one: with tab 0 removed, owner 1 is now found
        // at index 0. With tab 1 removed, owner 0 stays where it was.
        const RichMenuTab &kept = state.design.tabs[owner > c.removed ? owner - 1 : owner];
        EXPECT_EQ(kept.areas.first().action.tabIndex, c.expectedTarget) << c.tabs << "/" << c.removed;
        EXPECT_EQ(state.design.defaultTab, c.expectedDefault) << c.tabs << "/" << c.removed;
    }
}

TEST(RichMenuEditorStateTest, RemovingTheSecondOfTwoTabsGivesTheFirstTheWholeImage)
{
    RichMenuEditorState state(tabbed(2));
    EXPECT_GT(state.design.tabs[0].areas[0].rect.y, 0.1);
    state.removeTab(1);
    EXPECT_EQ(state.tabIndex, 0);
    EXPECT_NEAR(state.design.tabs[0].areas[0].rect.y, 0, 1e-12);
    // The lowest edge over all areas must reach 1, so the areas fill the height that the bar gave
    // up and are not merely shifted upwards.
    double bottom = 0;
    for (const RichMenuArea &area : state.design.tabs[0].areas)
        bottom = std::max(bottom, area.rect.maxY());
    EXPECT_NEAR(bottom, 1, 1e-9);
}

TEST(RichMenuEditorStateTest, MovingATabCarriesTheDefaultAndStopsAtTheEnds)
{
    RichMenuEditorState state(tabbed(3));
    state.design.defaultTab = 0;
    const RichMenuDesign before = state.design;
    // The second argument is the step. The first tab has no place to its left and the last none to
    // its right, so neither call may change anything.
    state.moveTab(0, -1);
    state.moveTab(2, 1);
    EXPECT_EQ(state.design, before);

    const QString first = state.design.tabs[0].id;
    // The tab at 0 trades places with the one at 1. The default and the tab shown both follow it
    // to index 1.
    state.moveTab(0, 1);
    EXPECT_EQ(state.design.tabs[1].id, first);
    EXPECT_EQ(state.design.defaultTab, 1);
    EXPECT_EQ(state.tabIndex, 1);
    // Another tab swapped with the default one: the default moves with its tab.
    state.moveTab(0, 1);
    EXPECT_EQ(state.design.defaultTab, 0);
    EXPECT_EQ(state.design.tabs[0].id, first);
}

TEST(RichMenuEditorStateTest, ALayoutWithFewerCellsKeepsTheFirstAreas)
{
    RichMenuEditorState state(fromTemplate(QStringLiteral("restaurant")));
    ASSERT_EQ(state.tab()->areas.size(), 6);
    // A copy, since applying the layout changes the tab's own list.
    const QList<RichMenuArea> before = state.tab()->areas;
    state.selectedArea = before[0].id;
    const RichMenuLayout three = layout(QStringLiteral("L3A"));
    ASSERT_EQ(three.cells.size(), 3);
    state.applyLayout(three);
    ASSERT_EQ(state.tab()->areas.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(state.tab()->areas[i].title, before[i].title);
        EXPECT_EQ(state.tab()->areas[i].action, before[i].action);
    }
    EXPECT_EQ(state.tab()->layoutId, QStringLiteral("L3A"));
    EXPECT_FALSE(state.selectedArea.has_value());
}

TEST(RichMenuEditorStateTest, ClearingAPictureLaysTheDrawnAreasIntoTheLayout)
{
    RichMenuEditorState state(tabbed(1));
    state.setCustomImage(QStringLiteral("own.jpg"));
    EXPECT_TRUE(state.isCustomTab());
    // The layout's areas stay when a picture is set, so these rectangles are still the cells' and
    // serve as the expected values below.
    const QList<RichMenuArea> laid = state.tab()->areas;
    // Emptied so that the numbering starts afresh: the third area drawn is titled with 3.
    state.tab()->areas.clear();
    for (int i = 0; i < 8; ++i)
        state.addCustomArea({0.1 * i, 0.1, 0.05, 0.05});
    EXPECT_EQ(state.tab()->areas[2].title, QStringLiteral("區塊 3"));
    EXPECT_EQ(state.tab()->areas[2].action.kind, RichMenuActionKind::Message);
    EXPECT_EQ(state.selectedArea, state.tab()->areas.last().id);
    const QString third = state.tab()->areas[2].id;
    // An empty name clears the picture. The drawn areas go into the cells in order: the third
    // keeps its id but takes the third cell's rectangle, and areas beyond the last cell are
    // dropped.
    state.setCustomImage(QString());
    EXPECT_FALSE(state.isCustomTab());
    ASSERT_EQ(state.tab()->areas.size(), layout(state.tab()->layoutId).cells.size());
    EXPECT_EQ(state.tab()->areas[2].id, third);
    EXPECT_EQ(state.tab()->areas[2].rect, laid[2].rect);
    EXPECT_FALSE(state.selectedArea.has_value());
}

TEST(RichMenuEditorStateTest, DeletingAnAreaTouchesOnlyTheTabShown)
{
    RichMenuEditorState state(tabbed(2));
    state.setTabIndex(1);
    state.setCustomImage(QStringLiteral("own.jpg"));
    const QString id = state.addCustomArea({0.2, 0.2, 0.3, 0.3});
    state.design.tabs[0].areas[0].id = id; // the same id elsewhere stays
    state.deleteArea(id);
    // The lookup covers the tab shown and no other, so it finds nothing although the first tab
    // still holds this id.
    EXPECT_EQ(state.area(id), nullptr);
    EXPECT_EQ(state.design.tabs[0].areas[0].id, id);
    EXPECT_FALSE(state.selectedArea.has_value());
}

TEST(RichMenuEditorStateTest, AnotherTabShownClearsTheSelectionOfATabbedDesign)
{
    RichMenuEditorState state(tabbed(2));
    state.selectedArea = state.tab()->areas[0].id;
    // Choosing the tab already shown must not lose the selection.
    state.setTabIndex(state.tabIndex);
    EXPECT_TRUE(state.selectedArea.has_value());
    state.setTabIndex(1);
    EXPECT_FALSE(state.selectedArea.has_value());
    // An edit undone by hand leaves nothing to ask about.
    const QString name = state.design.name;
    // hasEdits() goes by the design's value and not by a flag set on change, so putting the old
    // name back makes it false again.
    state.design.name = QStringLiteral("別的名字");
    EXPECT_TRUE(state.hasEdits());
    state.design.name = name;
    EXPECT_FALSE(state.hasEdits());
}
