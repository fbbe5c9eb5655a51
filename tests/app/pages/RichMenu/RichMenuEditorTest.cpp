// The rich-menu designer on a real model: a three-tab design from a template
// with its layouts changed, saved into the account it was opened for and
// opened again identical; a picture tab with an area drawn by mouse and sized
// in percent; every action kind set; icons picked by search; cancelling with
// and without edits; and renders that come back for an older state dropped.
#include "../PagesFixture.h"
#include "../TypeText.h"
#include "Coro.h"

#include "app/pages/RichMenu/ActionEditor.h"
#include "app/pages/RichMenu/AreaInspector.h"
#include "app/pages/RichMenu/CustomAreaCanvas.h"
#include "app/pages/RichMenu/LayoutDiagram.h"
#include "app/pages/RichMenu/IconPicker.h"
#include "app/pages/RichMenu/RichMenuCanvasColumn.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/RichMenuEditorHeader.h"
#include "app/pages/RichMenu/RichMenuInspector.h"
#include "app/pages/RichMenu/RichMenuLeftPanel.h"
#include "app/pages/RichMenu/NewRichMenuSheet.h"
#include "app/pages/RichMenu/RichMenuListSection.h"
#include "app/pages/RichMenu/RichMenuPage.h"
#include "app/pages/RichMenu/RichMenuRow.h"
#include "app/pages/RichMenu/RichMenuRenderQueue.h"
#include "app/pages/RichMenu/RichMenuTile.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/RichMenuLayouts.h"
#include "core/richmenu/RichMenuTemplates.h"
#include "core/richmenu/render/RichMenuRenderer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

using namespace Ostrel;
using namespace OstrelApp;
namespace Confirm = OstrelApp::ConfirmDialog;

namespace {

// Finds the template by id and builds its design. An unknown id gives a default-constructed design
// without reporting a failure here.
RichMenuDesign fromTemplate(const QString &id)
{
    for (const RichMenuTemplates::Template &entry : RichMenuTemplates::all()) {
        if (entry.id == id)
            return entry.make();
    }
    return {};
}

// Keeps the editor under test in m_editor, which child(), waitForRender() and clickArea() read. A
// test must therefore call open(), or assign the editor a page has opened, before using them.
class RichMenuEditorTest : public PagesTest::SnapshotModelFixture
{
protected:
    // The base fixture goes first, as the accounts are added to what it sets up. There are two so
    // that a test can tell the account an editor was opened for from the one currently selected.
    void SetUp() override
    {
        SnapshotModelFixture::SetUp();
        addAccounts({QStringLiteral("山嵐咖啡"), QStringLiteral("海風書店")});
    }
    void TearDown() override
    {
        // Both hooks are static and would carry over into the next test, so empty functions are
        // put back.
        RichMenuEditor::setOpenPanel({});
        RichMenuRenderQueue::setRenderFunction({});
        // The QPointer is null when the editor has already been destroyed, for instance after
        // closing. The guard covers the call and deleting null does nothing.
        if (m_editor)
            m_editor->discardEdits();
        delete m_editor;
        // Lets pending events run while the model still exists, before the base fixture takes it
        // down.
        settle();
        SnapshotModelFixture::TearDown();
    }

    AccountRuntime &account(int index) const { return *model().runtimes().at(index); }

    // The design goes straight to the editor and is not stored in the account, so richMenus()
    // stays empty unless the editor saves. Laying the editor out at its minimum size gives the
    // widgets the geometry that mouse positions are computed from.
    RichMenuEditor &open(const RichMenuDesign &design, int accountIndex = 0)
    {
        m_editor = new RichMenuEditor(model(), account(accountIndex).accountId(), design);
        layOut(*m_editor, QSize(RichMenuEditor::minimumWidth, RichMenuEditor::minimumHeight));
        return *m_editor;
    }

    // Finds a descendant by object name and type. A missing one is a non-fatal failure and returns
    // null.
    template<typename T>
    T *child(const QString &name) const
    {
        T *found = m_editor->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // qWaitFor keeps the event loop running, so renders finished elsewhere can be delivered while
    // this waits, for ten seconds at most.
    void waitForRender() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_editor->renderQueue().isSettled(); }, 10000));
    }

    // Clicks inside the area at its rectangle's centre on the canvas.
    void clickArea(const RichMenuArea &area) const
    {
        RichMenuCanvasView *view = m_editor->canvasColumn()->view();
        // Area rectangles are fractions of the canvas, so they are scaled by the view's size: x
        // 0.5 and w 0.5 on a view 400 pixels wide give 0.75 × 400 = 300.
        const QPoint at(int((area.rect.x + area.rect.w / 2) * view->width()),
                        int((area.rect.y + area.rect.h / 2) * view->height()));
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
    }

    QPointer<RichMenuEditor> m_editor;
};

} // namespace

TEST_F(RichMenuEditorTest, AThreeTabTemplateIsEditedSavedIntoItsAccountAndOpensAgainIdentical)
{
    RichMenuPage page(model());
    layOut(page);
    // A new menu from the tabs template: stored, then opened in the designer.
    NewRichMenuSheet *sheet = page.listSection()->openNewSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->select(QStringLiteral("tabs"));
    sheet->confirmButton()->click();
    // The editor does not appear within the click, so the page is polled until it has one.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.editor() != nullptr; }));
    // The page opened this editor; the helpers need it in m_editor.
    m_editor = page.editor();
    ASSERT_NE(m_editor, nullptr);
    layOut(*m_editor, QSize(RichMenuEditor::minimumWidth, RichMenuEditor::minimumHeight));
    RichMenuEditorHeader *header = m_editor->header();
    ASSERT_TRUE(header->tabPicker()->isVisible());
    EXPECT_EQ(header->tabPicker()->segments(),
              (QStringList{QStringLiteral("服務"), QStringLiteral("會員"), QStringLiteral("關於我們")}));
    EXPECT_EQ(m_editor->leftPanel()->layoutCaption()->text(), QStringLiteral("「服務」的版型"));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("tabsNote"))->isVisible());
    EXPECT_FALSE(child<QWidget>(QStringLiteral("oneTabNote"))->isVisible());

    // The second tab through the header, then a layout of six cells keeping the four areas.
    header->tabPicker()->setFocus();
    // Moves the picker from the first segment to the second by keyboard, which must change the tab
    // in the state as well.
    QTest::keyClick(header->tabPicker(), Qt::Key_Right);
    ASSERT_EQ(m_editor->state().currentTab(), 1);
    // Copied before the layout changes, because the tile's click rewrites the tab's areas.
    const QList<RichMenuArea> members = m_editor->state().tab()->areas;
    ASSERT_EQ(members.size(), 4);
    auto *six = child<RichMenuTile>(QStringLiteral("layout-L6"));
    six->click();
    const RichMenuTab &changed = *m_editor->state().tab();
    EXPECT_EQ(changed.layoutId, QStringLiteral("L6"));
    ASSERT_EQ(changed.areas.size(), 6);
    // Going from four cells to six keeps the four areas in order and fills the two new cells with
    // default buttons, numbered by position: the fifth is 按鈕 5.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(changed.areas[i].title, members[i].title);
    EXPECT_EQ(changed.areas[4].title, QStringLiteral("按鈕 5"));

    // A name with a line break in the first area's title.
    clickArea(changed.areas[0]);
    AreaInspector *inspector = m_editor->inspector()->areaInspector();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->deleteButton(), nullptr); // layout areas are not deleted here
    inspector->titleField()->setFocus();
    // The caret goes to the end so that Return and the typed text follow the existing title.
    inspector->titleField()->moveCursor(QTextCursor::End);
    QTest::keyClick(inspector->titleField(), Qt::Key_Return);
    PagesTest::typeText(inspector->titleField(), QStringLiteral("專區"));
    EXPECT_EQ(m_editor->state().tab()->areas[0].title, members[0].title + QStringLiteral("\n專區"));
    // Return in the title field must insert a line break and not reach the dialog, where it could
    // close the editor.
    EXPECT_TRUE(m_editor->isVisible());

    child<QLineEdit>(QStringLiteral("menuName"))->setFocus();
    PagesTest::typeText(child<QLineEdit>(QStringLiteral("menuName")), QStringLiteral("・秋季"));
    // A copy of everything edited so far: the layout, the title and the name. The stored design is
    // compared with it after the editor has closed.
    const RichMenuDesign edited = m_editor->state().design;
    waitForRender();
    EXPECT_FALSE(m_editor->rendered().isNull());
    EXPECT_EQ(m_editor->rendered().width(), 1500);

    // Saved into the first account even though the second is current by now.
    model().selectAccount(account(1).accountId());
    settle();
    QTest::keyClick(m_editor, Qt::Key_S, Qt::ControlModifier);
    // Written off the GUI thread: the sheet waits for it with its save button off.
    EXPECT_TRUE(m_editor->isSaving());
    EXPECT_FALSE(m_editor->saveButton()->isEnabled());
    // The sheet goes once it is closed.
    const QPointer<RichMenuEditor> closing(m_editor);
    // Closing may hide the editor or destroy it. The QPointer turns null in the second case, so it
    // is tested before isVisible() is called.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !closing || !closing->isVisible(); }));
    EXPECT_TRUE(account(1).richMenus().isEmpty());
    // One design and not two: saving replaces the one stored when the menu was created.
    ASSERT_EQ(account(0).richMenus().size(), 1);
    RichMenuDesign stored = account(0).richMenus().first();
    // Saving stamps the time, so it is checked against the clock with five seconds of leeway and
    // then copied into the expected design. Every other field must match what was edited.
    EXPECT_LE(std::abs(stored.updatedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    RichMenuDesign expected = edited;
    expected.updatedAt = stored.updatedAt;
    EXPECT_EQ(stored, expected);

    // Opened again from the page of that account: the same design.
    model().selectAccount(account(0).accountId());
    settle();
    // Let go before the second page opens its own editor, so that the helpers cannot act on the
    // old one.
    m_editor = nullptr;
    RichMenuPage again(model());
    layOut(again);
    RichMenuRow *row = again.listSection()->row(stored.id);
    ASSERT_NE(row, nullptr);
    row->button(RichMenuRow::Action::Edit)->click();
    m_editor = again.editor();
    ASSERT_NE(m_editor, nullptr);
    // Includes updatedAt: opening a design must not alter it, or the editor would report edits at
    // once.
    EXPECT_EQ(m_editor->state().design, stored);
    EXPECT_FALSE(m_editor->hasEdits());
}

TEST_F(RichMenuEditorTest, CancelAsksOnlyWhenTheDesignChanged)
{
    RichMenuEditor &editor = open(fromTemplate(QStringLiteral("restaurant")));
    // Without edits the editor closes straight away. The last request is kept outside the editor
    // and may belong to another dialog, so its title is compared and not merely its presence.
    editor.cancelButton()->click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(Confirm::lastRequest().has_value() && Confirm::lastRequest()->title == QStringLiteral("放棄修改？"));

    RichMenuEditor &second = open(fromTemplate(QStringLiteral("restaurant")));
    auto *openByDefault = second.inspector()->openByDefault();
    openByDefault->click(); // a change the image does not show
    ASSERT_TRUE(second.hasEdits());
    // The answer has to be set before the key press, because the question is asked and answered
    // while the key is handled.
    Confirm::setNextAnswer(Confirm::Answer::Cancel);
    // Escape has to ask the same question as the cancel button. Answering Cancel keeps both the
    // editor and its edits.
    QTest::keyClick(&second, Qt::Key_Escape);
    ASSERT_TRUE(Confirm::lastRequest().has_value());
    EXPECT_EQ(Confirm::lastRequest()->title, QStringLiteral("放棄修改？"));
    EXPECT_EQ(Confirm::lastRequest()->message, QStringLiteral("這次的修改還沒儲存。"));
    EXPECT_TRUE(second.isVisible());
    EXPECT_TRUE(second.hasEdits());
    Confirm::setNextAnswer(Confirm::Answer::Confirm);
    second.cancelButton()->click();
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(account(0).richMenus().isEmpty());
}

TEST_F(RichMenuEditorTest, APictureTabTakesAnAreaDrawnByMouseAndSizedInPercent)
{
    const QString picture = QDir::temp().filePath(QStringLiteral("menu-picture.png"));
    // Half of 2500×1686 on each side, so the picture has the proportions the prompt asks for at a
    // smaller size.
    QImage image(1250, 843, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#3C6E47")));
    ASSERT_TRUE(image.save(picture));
    // Stands in for the file dialog and returns the saved picture's path. The path is captured by
    // value because the hook stays installed until TearDown, after this test's locals are gone.
    RichMenuEditor::setOpenPanel([picture](QWidget *, const QString &message) {
        EXPECT_EQ(message, QStringLiteral("選擇 2500×1686 的圖片（其他尺寸會自動裁切填滿）"));
        return picture;
    });
    RichMenuEditor &editor = open(fromTemplate(QStringLiteral("blank")));
    editor.leftPanel()->pictureButton()->click();
    // The import finishes after the click returns. Both conditions are needed: the count alone
    // would also be zero if no import had begun.
    ASSERT_TRUE(QTest::qWaitFor([&editor] { return editor.importsInFlight() == 0 && editor.state().isCustomTab(); }, 10000));
    EXPECT_EQ(editor.leftPanel()->pictureButton()->text(), QStringLiteral("換一張圖"));
    EXPECT_TRUE(editor.leftPanel()->clearPictureButton()->isVisible());
    EXPECT_FALSE(child<QWidget>(QStringLiteral("customPictureWarning"))->isVisible()); // one tab only
    // The tab holds a file name relative to the account's rich-menu folder, so the picture has
    // been put there and the design does not point at the file chosen.
    EXPECT_TRUE(QFileInfo::exists(QDir(account(0).richMenuDir()).filePath(editor.state().tab()->customImage)));

    auto *canvas = editor.canvasColumn()->view()->customCanvas();
    ASSERT_TRUE(canvas->isVisible());
    // The layout's areas cover the picture; one stays, the rest make room.
    editor.edit([](RichMenuEditorState &state) { state.tab()->areas.resize(1); });
    const int before = 1;
    // The drag starts at the centre, which the remaining area must leave free, and runs a fifth of
    // the canvas in each direction. The new rectangle should therefore be 0.2 wide.
    const QPoint from(canvas->width() / 2, canvas->height() / 2);
    const QPoint to = from + QPoint(canvas->width() / 5, canvas->height() / 5);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    // A move between press and release, as a real drag sends; the release carries the final
    // corner.
    QTest::mouseMove(canvas, from + QPoint(10, 10));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    ASSERT_EQ(editor.state().tab()->areas.size(), before + 1);
    // A reference into the tab's list, used for the checks right below. After the edits that
    // follow, the area is read from the state again.
    const RichMenuArea &drawn = editor.state().tab()->areas.last();
    EXPECT_EQ(drawn.title, QStringLiteral("區塊 ") + QString::number(before + 1));
    EXPECT_EQ(editor.state().selectedArea, drawn.id);
    // The tolerance absorbs whole pixels: on a canvas 403 wide the drag is 80 pixels, which gives
    // 0.1985.
    EXPECT_NEAR(drawn.rect.w, 0.2, 0.01);

    AreaInspector *inspector = editor.inspector()->areaInspector();
    ASSERT_NE(inspector, nullptr);
    ASSERT_NE(inspector->deleteButton(), nullptr);
    EXPECT_EQ(inspector->subtitleField(), nullptr);
    // Field 2 is the width and field 0 the left edge, both typed in percent and stored as
    // fractions.
    QLineEdit *width = inspector->positionField(2);
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("150"));
    QTest::keyClick(width, Qt::Key_Return);
    // 150 percent is held to 1, and the field is rewritten to show the value actually stored.
    EXPECT_EQ(editor.state().tab()->areas.last().rect.w, 1);
    EXPECT_EQ(width->text(), QStringLiteral("100"));
    QLineEdit *left = inspector->positionField(0);
    left->selectAll();
    QTest::keyClicks(left, QStringLiteral("12.5"));
    QTest::keyClick(left, Qt::Key_Return);
    // 12.5 percent is stored exactly as 0.125, while the field shows it rounded to 13. Rounding
    // belongs to the display and must not find its way back into the design.
    EXPECT_EQ(editor.state().tab()->areas.last().rect.x, 0.125);
    EXPECT_EQ(left->text(), QStringLiteral("13"));
    // The lower end of the range: a negative percentage becomes 0.
    EXPECT_EQ(AreaInspector::fractionFromPercent(-5), 0);

    inspector->deleteButton()->click();
    // Pending events run first, so the inspector has changed over before it is examined. With no
    // selection left the menu's own inspector takes its place.
    settle();
    EXPECT_EQ(editor.state().tab()->areas.size(), before);
    EXPECT_FALSE(editor.state().selectedArea.has_value());
    EXPECT_TRUE(editor.inspector()->menuInspector()->isVisible());

    editor.leftPanel()->clearPictureButton()->click();
    EXPECT_FALSE(editor.state().isCustomTab());
}

TEST_F(RichMenuEditorTest, EveryActionKindCanBeSetAndShowsItsFields)
{
    RichMenuEditor &editor = open(fromTemplate(QStringLiteral("restaurant")));
    clickArea(editor.state().tab()->areas[0]);
    AreaInspector *inspector = editor.inspector()->areaInspector();
    ASSERT_NE(inspector, nullptr);
    ActionEditor *action = inspector->actionEditor();
    // One tab, no forwarding: neither a tab switch nor a pass-through.
    QList<RichMenuActionKind> expected(menuKinds.begin(), menuKinds.end());
    expected.removeAll(RichMenuActionKind::SwitchTab);
    expected.removeAll(RichMenuActionKind::PassThrough);
    EXPECT_EQ(action->offeredKinds(), expected);

    editor.leftPanel()->addTabButton()->click();
    // Adding a tab shows the new one and clears the selection, so the test goes back to the first
    // tab and selects the area again.
    editor.edit([](RichMenuEditorState &state) { state.setTabIndex(0); });
    clickArea(editor.state().tab()->areas[0]);
    // Fetched again along with its action editor, since the earlier pointers belong to the earlier
    // selection.
    inspector = editor.inspector()->areaInspector();
    ASSERT_NE(inspector, nullptr);
    action = inspector->actionEditor();
    ASSERT_TRUE(action->offeredKinds().contains(RichMenuActionKind::SwitchTab));
    QComboBox *kind = action->kindPicker();
    kind->setFocus();
    const QString areaId = editor.state().tab()->areas[0].id;
    for (int i = 0; i < action->offeredKinds().size(); ++i) {
        const RichMenuActionKind wanted = action->offeredKinds()[i];
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user, so the signal is emitted by hand.
        kind->setCurrentIndex(i);
        Q_EMIT kind->activated(i);
        // Looked up by id each time round, because an edit may replace the areas and leave an
        // older pointer dangling.
        const RichMenuArea *area = editor.state().area(areaId);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->action.kind, wanted) << i;
        // The warning belongs to the kinds that need the Mac running; the three checks below tie
        // each field to the one kind that uses it.
        EXPECT_EQ(action->macWarning()->isVisible(), !worksWhenMacOff(wanted)) << i;
        EXPECT_EQ(action->urlField()->isVisible(), wanted == RichMenuActionKind::Uri) << i;
        EXPECT_EQ(action->tabPicker()->isVisible(), wanted == RichMenuActionKind::SwitchTab) << i;
        EXPECT_EQ(action->deckPicker()->isVisible(), wanted == RichMenuActionKind::Reply) << i;
    }

    // The address: its error while typed, none once valid.
    kind->setCurrentIndex(int(action->offeredKinds().indexOf(RichMenuActionKind::Uri)));
    Q_EMIT kind->activated(kind->currentIndex());
    QLineEdit *url = action->urlField();
    // Selecting all and deleting leaves the field empty, whatever address the template or an
    // earlier step put there.
    url->selectAll();
    QTest::keyClick(url, Qt::Key_Delete);
    EXPECT_EQ(action->urlError()->text(), QStringLiteral("要填網址"));
    QTest::keyClicks(url, QStringLiteral("https://example.com/menu"));
    EXPECT_FALSE(action->urlError()->isVisible());
    // The address is in the design without Return or a change of focus, so typing alone updates
    // it.
    EXPECT_EQ(editor.state().area(areaId)->action.url, QStringLiteral("https://example.com/menu"));

    // A text typed for a message comes back in the booking field.
    kind->setCurrentIndex(int(action->offeredKinds().indexOf(RichMenuActionKind::Message)));
    Q_EMIT kind->activated(kind->currentIndex());
    // The text is stored once per action and not once per kind, so it outlives the change from
    // message to booking.
    action->textField()->selectAll();
    PagesTest::typeText(action->textField(), QStringLiteral("剪髮"));
    kind->setCurrentIndex(int(action->offeredKinds().indexOf(RichMenuActionKind::Booking)));
    Q_EMIT kind->activated(kind->currentIndex());
    EXPECT_EQ(action->textField()->text(), QStringLiteral("剪髮"));
    EXPECT_TRUE(action->featureWarning()->isVisible()); // booking is off in a new account

    // The switch target lists both tabs.
    kind->setCurrentIndex(int(action->offeredKinds().indexOf(RichMenuActionKind::SwitchTab)));
    Q_EMIT kind->activated(kind->currentIndex());
    ASSERT_EQ(action->tabPicker()->count(), 2);
    action->tabPicker()->setCurrentIndex(1);
    // As with the kind picker, the index set from code needs its signal sent by hand.
    Q_EMIT action->tabPicker()->activated(1);
    EXPECT_EQ(editor.state().area(areaId)->action.tabIndex, 1);
    // Even a kind without a text field leaves the stored text alone, so going back to a message
    // would show it again.
    EXPECT_EQ(editor.state().area(areaId)->action.text, QStringLiteral("剪髮"));
}

TEST_F(RichMenuEditorTest, IconsArePickedBySearch)
{
    // An empty search filters nothing and gives the whole catalog.
    EXPECT_EQ(IconPicker::matching(QString()).size(), RichMenuRenderer::iconCatalog().size());
    // Upper-case letters find names in lower case.
    const auto upper = IconPicker::matching(QStringLiteral("COFFEE"));
    EXPECT_TRUE(std::any_of(upper.begin(), upper.end(), [](const auto &e) { return e.name == QStringLiteral("coffee"); }));
    EXPECT_TRUE(IconPicker::matching(QStringLiteral("沒有這種圖示")).isEmpty());

    RichMenuEditor &editor = open(fromTemplate(QStringLiteral("blank")));
    clickArea(editor.state().tab()->areas[0]);
    AreaInspector *inspector = editor.inspector()->areaInspector();
    ASSERT_NE(inspector, nullptr);
    // Kept as a copy so that the checks find the area by id, whatever happens to the inspector.
    const QString areaId = inspector->areaId();
    // With no icon the button carries the no-icon text and there is nothing to remove, so the
    // remove button is hidden.
    EXPECT_EQ(inspector->iconButton()->text(), QStringLiteral("不放圖示"));
    EXPECT_FALSE(inspector->removeIconButton()->isVisible());
    inspector->iconButton()->click();
    IconPicker *picker = inspector->iconPicker();
    ASSERT_NE(picker, nullptr);
    PagesTest::typeText(picker->searchField(), QStringLiteral("咖啡"));
    ASSERT_FALSE(picker->grid()->entries().isEmpty());
    // The name is copied because the picker, and its grid with it, goes away once an icon is
    // chosen.
    const QString first = picker->grid()->entries().first().name;
    // A hit may come from the label shown or from the icon's name, so either one containing the
    // search text is enough.
    for (const auto &entry : picker->grid()->entries())
        EXPECT_TRUE(entry.label.contains(QStringLiteral("咖啡")) || entry.name.contains(QStringLiteral("咖啡")));
    // The keyboard's way: into the grid, the first cell, Return.
    picker->grid()->setFocus();
    QTest::keyClick(picker->grid(), Qt::Key_Right);
    QTest::keyClick(picker->grid(), Qt::Key_Return);
    // The picker closes after the choice; pending events run before iconPicker() is expected to be
    // null.
    settle();
    EXPECT_EQ(editor.state().area(areaId)->icon, first);
    EXPECT_EQ(inspector->iconPicker(), nullptr);
    EXPECT_NE(inspector->iconButton()->text(), QStringLiteral("不放圖示"));
    EXPECT_TRUE(inspector->removeIconButton()->isVisible());
    inspector->removeIconButton()->click();
    EXPECT_TRUE(editor.state().area(areaId)->icon.isEmpty());
}

TEST_F(RichMenuEditorTest, ARenderOfAnOlderStateNeverReplacesANewerOne)
{
    // The first render of the name "舊" is held until the newer one is shown.
    auto held = std::make_shared<QSemaphore>(0);
    // Has to run off the GUI thread: the held render blocks in acquire() while the test goes on.
    // The colour tells which state an image was drawn from, red for the old name and green for any
    // other.
    RichMenuRenderQueue::setRenderFunction([held](const RichMenuDesign &design, int, const QString &, double) {
        if (design.name == QStringLiteral("舊"))
            held->acquire();
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(design.name == QStringLiteral("舊") ? Qt::red : Qt::green);
        return image;
    });
    RichMenuDesign design = fromTemplate(QStringLiteral("blank"));
    design.name = QStringLiteral("舊");
    RichMenuEditor &editor = open(design);
    // Opening starts the first render at once, and it is now waiting on the semaphore.
    ASSERT_EQ(editor.renderQueue().started(), 1);
    editor.edit([](RichMenuEditorState &state) { state.design.name = QStringLiteral("新"); });
    // The queue settles although the first render is still held, so settled means that the newest
    // state is drawn, not that no render is running.
    ASSERT_TRUE(QTest::qWaitFor([&editor] { return editor.renderQueue().isSettled(); }, 10000));
    EXPECT_EQ(editor.rendered().pixelColor(0, 0), QColor(Qt::green));
    held->release();
    // The late render counts as finished but its red image must be dropped. Both the count and the
    // colour are needed: green alone could mean that it had not come back yet.
    ASSERT_TRUE(QTest::qWaitFor([&editor] { return editor.renderQueue().finished() == 2; }, 10000));
    settle();
    EXPECT_EQ(editor.rendered().pixelColor(0, 0), QColor(Qt::green));

    // Changes within the pause are drawn once, for the last one.
    const int started = editor.renderQueue().started();
    for (const QString &name : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")})
        editor.edit([&name](RichMenuEditorState &state) { state.design.name = name; });
    ASSERT_TRUE(QTest::qWaitFor([&editor] { return editor.renderQueue().isSettled(); }, 10000));
    EXPECT_EQ(editor.renderQueue().started(), started + 1);
}

TEST_F(RichMenuEditorTest, TheCanvasAndTheDiagramsKeepTheMenusProportions)
{
    // The height is the limit for the large menu: 630 of the 700 available. The ratio is height
    // over width, so dividing by it gives the width.
    const QSizeF large = RichMenuCanvasColumn::canvasSize(QSizeF(1000, 700), false);
    EXPECT_NEAR(large.width(), 630 / RichMenuCanvasColumn::largeRatio, 1e-6);
    EXPECT_NEAR(large.height(), 630, 1e-6);
    // The flat compact menu is limited by the width: 940 of 1000. Its height is 940 × 0.3372 =
    // 316.968, where 0.3372 is half of 1686 / 2500.
    const QSizeF compact = RichMenuCanvasColumn::canvasSize(QSizeF(1000, 700), true);
    EXPECT_NEAR(compact.width(), 940, 1e-6);
    EXPECT_NEAR(compact.height(), 316.968, 1e-6);

    const RichMenuLayout six = *RichMenuLayouts::layout(QStringLiteral("L6"));
    const RichMenuLayout three = *RichMenuLayouts::layout(QStringLiteral("S3"));
    LayoutDiagram tall(six);
    LayoutDiagram wide(three);
    // At the same width a compact diagram is half as high as a large one. The drawing itself is 6
    // narrower than the width passed in, 200 of 206.
    EXPECT_NEAR(wide.drawingRect(206).height() * 2, tall.drawingRect(206).height(), 1e-9);
    EXPECT_EQ(tall.drawingRect(206).width(), 200);
}

TEST_F(RichMenuEditorTest, TheCountsTheNamesAndTheFindingsFollowTheDesign)
{
    RichMenuDesign design = fromTemplate(QStringLiteral("tabs"));
    design.tabs[1].name.clear();
    // Exactly 14 characters, the limit shown in the count, so the count is still in its normal
    // colour.
    design.chatBarText = QStringLiteral("一二三四五六七八九十一二三四");
    RichMenuEditor &editor = open(design);
    EXPECT_EQ(editor.header()->tabPicker()->segments().at(1), QStringLiteral("分頁 2"));
    editor.edit([](RichMenuEditorState &state) { state.setTabIndex(1); });
    EXPECT_EQ(editor.leftPanel()->layoutCaption()->text(), QStringLiteral("「」的版型"));

    RichMenuInspector *inspector = editor.inspector();
    EXPECT_EQ(inspector->chatBarCount()->text(), QStringLiteral("聊天室最下方那一條的文字，14／14 字"));
    EXPECT_EQ(inspector->chatBarCount()->color(), namedColor(NamedColor::SecondaryText));
    inspector->chatBarField()->setFocus();
    inspector->chatBarField()->end(false);
    // The field accepts a fifteenth character: the limit is shown by the count turning red and not
    // enforced by cutting the text.
    PagesTest::typeText(inspector->chatBarField(), QStringLiteral("五"));
    EXPECT_EQ(inspector->chatBarCount()->text(), QStringLiteral("聊天室最下方那一條的文字，15／14 字"));
    EXPECT_EQ(inspector->chatBarCount()->color(), namedColor(NamedColor::Red));

    // Seventeen active areas on a layout tab of three tabs count 20; one more is red.
    editor.edit([](RichMenuEditorState &state) {
        QList<RichMenuArea> &areas = state.tab()->areas;
        // Fills the tab up to 17 areas. Each new one takes its x from the list's length, so the
        // fifth starts at 0.04 and no two of them share a place.
        while (areas.size() < 17) {
            RichMenuArea more;
            more.rect = {0.01 * double(areas.size()), 0.5, 0.01, 0.01};
            more.action.kind = RichMenuActionKind::Handoff;
            areas.append(more);
        }
        // Areas without an action do not count as active, so those are given one. The total is
        // then 17 areas plus one for each of the three tabs, which makes 20.
        for (RichMenuArea &area : areas)
            if (area.action.kind == RichMenuActionKind::None)
                area.action.kind = RichMenuActionKind::Handoff;
    });
    EXPECT_EQ(editor.canvasColumn()->counter()->text(), QStringLiteral("可點區塊 20／20"));
    editor.edit([](RichMenuEditorState &state) {
        RichMenuArea more;
        more.rect = {0.9, 0.9, 0.01, 0.01};
        more.action.kind = RichMenuActionKind::Handoff;
        state.tab()->areas.append(more);
    });
    EXPECT_EQ(editor.canvasColumn()->counter()->text(), QStringLiteral("可點區塊 21／20"));
    EXPECT_EQ(editor.canvasColumn()->counter()->color(), namedColor(NamedColor::Red));

    // Blocking findings are counted in the footer; a finding leads to its tab and area.
    int blocking = 0;
    // Counted by hand from the issues, as the footer's number covers the blocking ones and not the
    // rest.
    for (const RichMenuIssue &issue : editor.issues())
        blocking += issue.blocking ? 1 : 0;
    ASSERT_GT(blocking, 0);
    EXPECT_EQ(editor.summaryLabel()->text(), QString::number(blocking) + QStringLiteral(" 個問題要修正才能發佈"));
    // Leaves the tab with the added areas, so that following a finding about that tab has to
    // switch back to it.
    editor.edit([](RichMenuEditorState &state) { state.setTabIndex(0); });
    settle();
    // A copy that keeps the iterator below valid while following the finding changes the editor.
    const QList<RichMenuIssue> issues = editor.issues();
    // Both fields are optional. A finding about the whole menu lacks them, and such a one could
    // not show the jump to an area.
    const auto aboutArea = std::find_if(issues.begin(), issues.end(), [](const RichMenuIssue &i) { return i.areaId && i.tabIndex; });
    ASSERT_NE(aboutArea, issues.end());
    QList<QAbstractButton *> rows;
    // Rows are matched by their message, which they carry as accessible name. isVisibleTo() leaves
    // out hidden rows without requiring that the whole window is on screen.
    for (QAbstractButton *button : inspector->issueList()->findChildren<QAbstractButton *>(QStringLiteral("issue")))
        if (button->isVisibleTo(inspector) && button->accessibleName() == aboutArea->message)
            rows.append(button);
    ASSERT_FALSE(rows.isEmpty());
    rows.first()->setFocus();
    QTest::keyClick(rows.first(), Qt::Key_Return);
    // Changing the tab clears the selection, so the area has to be selected after the tab is shown
    // for both expectations to hold.
    EXPECT_EQ(editor.state().currentTab(), *aboutArea->tabIndex);
    EXPECT_EQ(editor.state().selectedArea, aboutArea->areaId);
    EXPECT_NE(editor.inspector()->areaInspector(), nullptr);
}

TEST_F(RichMenuEditorTest, TheLeftPanelShowsEveryLayoutNameWhole)
{
    RichMenuEditor &editor = open(fromTemplate(QStringLiteral("restaurant")));
    // The minimum size is the tightest case for the tiles, so names that fit here are measured
    // where room is shortest.
    layOut(editor, QSize(RichMenuEditor::minimumWidth, RichMenuEditor::minimumHeight));
    int tiles = 0;
    // The restaurant design is large, so the left panel offers the large layouts.
    QList<RichMenuLayout> layouts = RichMenuLayouts::layouts(RichMenuSize::Large);
    for (const RichMenuLayout &layout : layouts) {
        SCOPED_TRACE(layout.id.toStdString());
        auto *tile = editor.findChild<RichMenuTile *>(QStringLiteral("layout-") + layout.id);
        ASSERT_NE(tile, nullptr);
        auto *name = tile->findChild<TextLabel *>(QStringLiteral("layoutName"));
        ASSERT_NE(name, nullptr);
        // The label breaks long names over several lines. With the breaks removed the text must be
        // the full name, so none of it was shortened.
        EXPECT_EQ(QString(name->text()).remove(u'\n'), layout.name);
        // Every line fits the label's width: nothing is cut off.
        const QFontMetricsF metrics(name->font());
        // Each line is measured by itself in the label's own font. The half pixel allows for
        // fractional text widths against a whole-number label width.
        for (const QString &line : name->text().split(u'\n'))
            EXPECT_LE(metrics.horizontalAdvance(line), name->width() + 0.5) << line.toStdString();
        ++tiles;
    }
    // Guards against an empty or nearly empty list of layouts, with which the loop would pass
    // without checking anything.
    EXPECT_GT(tiles, 3);
}
