// The page switch: every page gets a view of its own, named after the page and
// headed by the page catalogue's title, and each call builds a new view.
#include "app/model/AppModel.h"
#include "app/model/PageCatalogue.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/TextLabel.h"
#include "app/window/PageSwitch.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <QSet>

#include <memory>

using namespace OstrelApp;

class PageSwitchTest : public TestSupport::TempHome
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
    std::unique_ptr<AppModel> m_model;
};

TEST_F(PageSwitchTest, EveryPageHasAViewOfItsOwnHeadedByItsTitle)
{
    QWidget parent;
    QSet<QString> names;
    for (const Page page : PageCatalogue::allPages()) {
        QWidget *view = makePageView(page, *m_model, &parent);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parent(), &parent);
        const QString name = QStringLiteral("page-") + PageCatalogue::name(page);
        EXPECT_EQ(view->objectName(), name);
        names.insert(view->objectName());
        // The conversations page has no page frame; all others are headed by the catalogue.
        if (auto *frame = qobject_cast<PageScaffold *>(view); frame && page != Page::Chat) {
            EXPECT_EQ(frame->header()->title()->text(), PageCatalogue::title(page)) << name.toStdString();
        }
        // A new view on every call: the view state starts fresh.
        QWidget *again = makePageView(page, *m_model, &parent);
        EXPECT_NE(again, view);
        delete again;
        delete view;
    }
    EXPECT_EQ(names.size(), 15);
}

TEST_F(PageSwitchTest, APageWithoutAViewIsItsFrameWithAnEmptyState)
{
    std::unique_ptr<QWidget> view(makePendingPage(Page::Usage, *m_model));
    auto *frame = qobject_cast<PageScaffold *>(view.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->header()->title()->text(), QStringLiteral("使用量"));
    EXPECT_EQ(frame->header()->subtitle()->text(), QStringLiteral("訊息量、回覆方式與推播用量的歷史紀錄"));
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("pendingPage")), nullptr);
    // A page that shows nothing to edit never shows the save bar.
    EXPECT_EQ(frame->saveBar(), nullptr);
}
