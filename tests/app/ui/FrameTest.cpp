// The page frame: header, the 940 px centred column with its insets, and the
// save bar that follows the model's unsaved settings on pages that edit them.
#include "app/model/AppModel.h"
#include "app/ui/Card.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/SaveBar.h"
#include "app/ui/TextLabel.h"

#include "KitTestSupport.h"
#include "TempHome.h"

#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace OstrelApp;

namespace {

PageHeader::Info info()
{
    return {QStringLiteral("gearshape.fill"), namedColor(NamedColor::Gray), QStringLiteral("系統"),
            QStringLiteral("這是一段很長的頁面副標題，說明這一頁可以調整的各種設定與它們的影響")};
}

} // namespace

class FrameTest : public TestSupport::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        AppModelOptions options;
        options.snapshotMode = true;
        m_model = std::make_unique<AppModel>(options);
    }
    void TearDown() override
    {
        m_model.reset();
        TempHome::TearDown();
    }
    void makeDirty(bool dirty)
    {
        Ostrel::GlobalSettings g = m_model->savedGlobal();
        if (dirty)
            g.port += 1;
        m_model->setGlobal(g);
    }
    std::unique_ptr<AppModel> m_model;
};

TEST_F(FrameTest, HeaderAndColumnFollowTheWidth)
{
    PageScaffold page(m_model->settingsEditing(), info(), false);
    page.addContent(new Card(Card::Header{QStringLiteral("卡片"), std::nullopt, std::nullopt, {}}));
    page.resize(1200, 700);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(page.header()->badge()->badgeSize(), 40);
    EXPECT_EQ(page.header()->title()->text(), QStringLiteral("系統"));
    // Wider than 940: the column is 940 wide and centred.
    EXPECT_EQ(page.column()->width(), 940);
    const int viewport = page.scrollArea()->viewport()->width();
    EXPECT_NEAR(page.column()->x(), (viewport - 940) / 2, 1);
    EXPECT_EQ(page.header()->mapTo(page.column(), QPoint(0, 0)), QPoint(32, 26));
    // Narrower: the column fills the page.
    page.resize(600, 700);
    QApplication::processEvents();
    EXPECT_EQ(page.column()->width(), page.scrollArea()->viewport()->width());
    EXPECT_EQ(page.column()->layout()->contentsMargins().bottom(), 32);
}

TEST_F(FrameTest, APageThatEditsNothingNeverShowsTheBar)
{
    PageScaffold page(m_model->settingsEditing(), info(), false);
    page.resize(900, 600);
    page.show();
    makeDirty(true);
    QApplication::processEvents();
    EXPECT_TRUE(m_model->isSettingsDirty());
    EXPECT_EQ(page.saveBar(), nullptr);
    EXPECT_EQ(page.findChildren<SaveBar *>().size(), 0);
}

TEST_F(FrameTest, TheBarFollowsTheUnsavedSettingsAndSavesAndReverts)
{
    PageScaffold page(m_model->settingsEditing(), info(), true);
    page.resize(900, 600);
    page.show();
    EXPECT_EQ(page.column()->layout()->contentsMargins().bottom(), 96);
    ASSERT_NE(page.saveBar(), nullptr);
    EXPECT_FALSE(page.isSaveBarShown());
    EXPECT_FALSE(page.saveBar()->isVisible());

    makeDirty(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isSaveBarShown(); }, 5000));
    EXPECT_TRUE(page.saveBar()->isVisible());
    // Typing the old value back hides it again.
    makeDirty(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isSaveBarShown(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.saveBar()->isVisible(); }, 5000));

    makeDirty(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isSaveBarShown(); }, 5000));
    QTest::mouseClick(page.saveBar()->revertButton(), Qt::LeftButton);
    EXPECT_FALSE(m_model->isSettingsDirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isSaveBarShown(); }, 5000));

    makeDirty(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isSaveBarShown(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.saveBar()->geometry().bottom() == 600 - 20 - 1; }, 5000));
    EXPECT_LE(page.saveBar()->width(), 560);
    EXPECT_NEAR(page.saveBar()->geometry().center().x(), 450, 1);
    // Ctrl+S saves while the bar is up (in screenshot mode saving copies the
    // working records into the saved ones).
    page.activateWindow();
    QTest::keyClick(&page, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(m_model->isSettingsDirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.saveBar()->isVisible(); }, 5000));
    // Hidden: Ctrl+S does nothing.
    Ostrel::GlobalSettings g = m_model->global();
    QTest::keyClick(&page, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(m_model->global(), g);
}
