// The rich-menu page's list against the LINE stand-in, which keeps LINE's
// rich-menu side: publishing, republishing and taking down from a row with its
// thumbnail, LINE's default-menu card in each of its states, the new-menu
// sheet, and operations on one design pressed in quick succession.
#include "RichMenuFixture.h"
#include "app/model/Settled.h"

#include "app/model/RichMenuPublishing.h"
#include "app/pages/RichMenu/DeckViews.h"
#include "app/pages/RichMenu/LineStatusCard.h"
#include "app/pages/RichMenu/NewRichMenuSheet.h"
#include "app/pages/RichMenu/RichMenuEditor.h"
#include "app/pages/RichMenu/RichMenuListModel.h"
#include "app/pages/RichMenu/RichMenuListSection.h"
#include "app/pages/RichMenu/RichMenuPage.h"
#include "app/pages/RichMenu/RichMenuPreviewSheet.h"
#include "app/pages/RichMenu/RichMenuRow.h"
#include "app/pages/RichMenu/RichMenuThumb.h"
#include "app/pages/RichMenu/RichMenuThumbnails.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmDialog.h"
#include "app/ui/KitButton.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "core/richmenu/RichMenuTemplates.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QTest>

using namespace Ostrel;
using namespace OstrelApp;
using TestSupport::StandInAnswer;
using TestSupport::StandInRichMenus;
using TestSupport::waitUntil;

namespace {

class RichMenuListTest : public TestSupport::RichMenuFixture
{
protected:
    void TearDown() override
    {
        m_page.reset();
        // The page asks LINE for its default menu as it opens; a coroutine still
        // waiting for that answer when the program ends is never freed. The test
        // ends once no question is out and the stand-in has had no new request
        // for a second.
        if (hasModel() && keyringAvailable()) {
            EXPECT_TRUE(waitUntil([&] { return !rt().lineDefaultMenuQuerying(); }, 20000));
            EXPECT_TRUE(TestSupport::waitUntilSteady([&] { return line.requests().size(); }));
        }
        ModelFixture::TearDown();
    }

    RichMenuListSection &openPage()
    {
        m_page = std::make_unique<RichMenuPage>(model());
        m_page->resize(1000, 900);
        m_page->show();
        return *m_page->listSection();
    }

    std::optional<RichMenuDesign> stored(const QString &id) const
    {
        for (const RichMenuDesign &d : rt().store()->richMenus()) {
            if (d.id == id)
                return d;
        }
        return std::nullopt;
    }

    static bool idle(const RichMenuListSection &list) { return list.operationsUnderWay() == 0; }

    std::unique_ptr<RichMenuPage> m_page;
};

} // namespace

TEST_F(RichMenuListTest, ModelKeepsRowsByDesign)
{
    RichMenuListModel list(model());
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const RichMenuDesign a = save(templateDesign(QStringLiteral("restaurant")));
    list.setAccount(m_account.id);
    ASSERT_EQ(list.rowCount(), 1);
    RichMenuDesign b = templateDesign(QStringLiteral("beauty"));
    b.updatedAt = QDateTime::currentDateTimeUtc().addSecs(60);
    save(b);
    ASSERT_TRUE(waitUntil([&] { return list.rowCount() == 2; }));
    EXPECT_EQ(list.rowAt(0).id, b.id);
    EXPECT_EQ(list.index(1).data(Qt::AccessibleTextRole).toString(), RichMenuListModel::accessibleText(a));
    rt().store()->deleteRichMenu(b.id);
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));
    ASSERT_TRUE(waitUntil([&] { return list.rowCount() == 1; }));
    EXPECT_EQ(list.rowAt(0).id, a.id);
}

TEST_F(RichMenuListTest, PublishRepublishAndUnpublishFromTheList)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    RichMenuListSection &list = openPage();
    RichMenuRow *row = list.row(design.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(list.countLabel()->text(), QStringLiteral("1 張選單"));
    EXPECT_FALSE(list.emptyCard()->isVisible());

    // The thumbnail of the default tab, twice the row's width in pixels, off the GUI thread.
    ASSERT_TRUE(waitUntil([&] { return !row->thumb()->image().isNull(); }));
    EXPECT_EQ(row->thumb()->image().width(), 2 * RichMenuRow::thumbWidth);
    EXPECT_EQ(row->thumb()->size(), QSize(220, qRound(220 * 1686.0 / 2500.0)));
    // LINE has no default menu yet.
    ASSERT_TRUE(waitUntil([&] { return !rt().lineDefaultMenuQuerying(); }));
    EXPECT_EQ(list.statusCard()->status()->text(),
              QStringLiteral("沒有用 API 設定的選單（顧客看到的是官方帳號後台設定的選單，或沒有選單）"));
    EXPECT_EQ(row->statusPill()->text(), QStringLiteral("草稿"));
    EXPECT_FALSE(row->button(RichMenuRow::Action::Unpublish)->isVisible());
    ASSERT_TRUE(row->button(RichMenuRow::Action::Publish)->isEnabled());
    const int drawn = RichMenuThumbnails::drawingsStarted();

    // Publish: the row shows the steps, every row's actions wait.
    QStringList steps;
    QObject::connect(row, &RichMenuRow::stepChanged, row, [&](const QString &step) { steps.append(step); });
    row->button(RichMenuRow::Action::Publish)->click();
    EXPECT_TRUE(list.isPublishing());
    EXPECT_FALSE(row->button(RichMenuRow::Action::Edit)->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return idle(list) && row->statusPill()->text() == QStringLiteral("已發佈"); }, 20000));
    EXPECT_FALSE(list.errorCallout()->isVisible()) << list.errorCallout()->text().toStdString();
    EXPECT_FALSE(row->stepRow()->isVisible());
    EXPECT_TRUE(row->button(RichMenuRow::Action::Edit)->isEnabled());
    EXPECT_EQ(row->statusPill()->text(), QStringLiteral("已發佈"));
    EXPECT_TRUE(row->publishedLabel()->isVisible());
    EXPECT_TRUE(row->publishedLabel()->text().startsWith(QStringLiteral("發佈於 ")));
    EXPECT_TRUE(row->button(RichMenuRow::Action::Unpublish)->isVisible());
    EXPECT_FALSE(row->button(RichMenuRow::Action::Republish)->isVisible());
    EXPECT_FALSE(row->changesPill()->isVisible());
    EXPECT_TRUE(waitUntil([&] {
        return list.statusCard()->status()->text() == QStringLiteral("Vorsk的「") + design.name + QStringLiteral("」");
    }));
    StandInRichMenus state = line.richMenus();
    ASSERT_EQ(state.menus.size(), 1);
    const QString first = state.menus.firstKey();
    EXPECT_EQ(state.defaultMenu, first);
    // The publication changed nothing drawn: the thumbnail is the one kept.
    EXPECT_EQ(RichMenuThumbnails::drawingsStarted(), drawn);
    EXPECT_TRUE(steps.contains(QStringLiteral("上傳選單圖片…"))) << steps.join(u',').toStdString();
    EXPECT_TRUE(steps.contains(QStringLiteral("清除舊版…")));

    // An edit that changes what LINE shows: "有未發佈的修改" and "發佈更新".
    RichMenuDesign edited = *stored(design.id);
    edited.chatBarText = QStringLiteral("看看選單");
    const auto saved = TestSupport::runCoro(model().saveRichMenu(m_account.id, edited));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(*saved, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return row->changesPill()->isVisible(); }));
    ASSERT_TRUE(row->button(RichMenuRow::Action::Republish)->isVisible());
    EXPECT_TRUE(row->summaryLabel()->text().endsWith(QStringLiteral("選單列「看看選單」")));
    row->button(RichMenuRow::Action::Republish)->click();
    ASSERT_TRUE(waitUntil([&] { return idle(list) && !row->changesPill()->isVisible(); }, 20000));
    EXPECT_FALSE(list.errorCallout()->isVisible()) << list.errorCallout()->text().toStdString();
    state = line.richMenus();
    ASSERT_EQ(state.menus.size(), 1);
    EXPECT_NE(state.menus.firstKey(), first);
    EXPECT_EQ(state.defaultMenu, state.menus.firstKey());

    // Taken down: LINE keeps nothing of it, the card says so.
    row->button(RichMenuRow::Action::Unpublish)->click();
    EXPECT_EQ(row->stepLabel()->text(), QStringLiteral("下架中…"));
    ASSERT_TRUE(waitUntil([&] { return idle(list); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !rt().lineDefaultMenuQuerying(); }));
    EXPECT_FALSE(list.errorCallout()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return row->statusPill()->text() == QStringLiteral("已下架"); }));
    EXPECT_TRUE(line.richMenus().menus.isEmpty());
    EXPECT_EQ(line.richMenus().defaultMenu, std::nullopt);
    EXPECT_TRUE(waitUntil([&] {
        return list.statusCard()->status()->text()
               == QStringLiteral("沒有用 API 設定的選單（顧客看到的是官方帳號後台設定的選單，或沒有選單）");
    }));
    EXPECT_TRUE(row->button(RichMenuRow::Action::Publish)->isVisible());
}

TEST_F(RichMenuListTest, TheDefaultMenuCardShowsEachStateAndAFailureWithRetry)
{
    // Asking: the question is out for a while.
    line.onNext("GET", defaultPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal error")}}).after(300));
    RichMenuListSection &list = openPage();
    LineStatusCard *card = list.statusCard();
    EXPECT_EQ(card->status()->text(), QStringLiteral("查詢中…"));
    EXPECT_FALSE(card->retryButton()->isVisible());

    // Failed: never "查詢中…" once nothing is out; the reason and "重試".
    ASSERT_TRUE(waitUntil([&] { return !rt().lineDefaultMenuQuerying(); }));
    EXPECT_EQ(card->status()->text(), QStringLiteral("查不到 LINE 上目前的選單"));
    EXPECT_TRUE(card->failure()->isVisible());
    EXPECT_FALSE(card->failure()->text().isEmpty());
    EXPECT_FALSE(card->failure()->text().contains(QStringLiteral("Internal error")));
    ASSERT_TRUE(card->retryButton()->isVisible());

    // Another service's menu.
    StandInRichMenus foreign;
    foreign.menus.insert(QStringLiteral("richmenu-elsewhere"), QJsonObject{});
    foreign.defaultMenu = QStringLiteral("richmenu-elsewhere");
    line.setRichMenus(foreign);
    card->retryButton()->click();
    // The question may go out a turn after the click: wait for its answer.
    ASSERT_TRUE(waitUntil([&] {
        return !rt().lineDefaultMenuQuerying() && card->status()->text() != QStringLiteral("查詢中…")
               && card->status()->text() != QStringLiteral("查不到 LINE 上目前的選單");
    }));
    EXPECT_EQ(card->status()->text(), QStringLiteral("其他服務設定的選單（不是Vorsk建立的）"));
    EXPECT_FALSE(card->retryButton()->isVisible());
    EXPECT_FALSE(card->failure()->isVisible());

    // None, through the refresh button.
    line.setRichMenus({});
    card->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        return !rt().lineDefaultMenuQuerying() && card->status()->text() != QStringLiteral("查詢中…")
               && card->status()->text() != QStringLiteral("其他服務設定的選單（不是Vorsk建立的）");
    }));
    EXPECT_EQ(card->status()->text(),
              QStringLiteral("沒有用 API 設定的選單（顧客看到的是官方帳號後台設定的選單，或沒有選單）"));
}

TEST_F(RichMenuListTest, ReplacingAnotherServicesMenuAsksFirst)
{
    StandInRichMenus foreign;
    foreign.menus.insert(QStringLiteral("richmenu-elsewhere"), QJsonObject{});
    foreign.defaultMenu = QStringLiteral("richmenu-elsewhere");
    line.setRichMenus(foreign);
    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    RichMenuListSection &list = openPage();
    ASSERT_TRUE(waitUntil([&] { return !rt().lineDefaultMenuQuerying(); }));

    // Refused first: no error, the question; "取消" leaves everything.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Cancel);
    list.row(design.id)->button(RichMenuRow::Action::Publish)->click();
    ASSERT_TRUE(waitUntil([&] { return idle(list); }, 20000));
    ASSERT_TRUE(ConfirmDialog::lastRequest().has_value());
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("目前 LINE 上的圖文選單不是Vorsk建立的"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message,
              QStringLiteral("它可能是其他服務設定的。發佈後顧客會改看到Vorsk的選單；之後按「下架」可以取消。"));
    EXPECT_FALSE(list.errorCallout()->isVisible());
    EXPECT_EQ(line.richMenus().defaultMenu, QStringLiteral("richmenu-elsewhere"));

    // With consent: published over it.
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    list.row(design.id)->button(RichMenuRow::Action::Publish)->click();
    ASSERT_TRUE(waitUntil([&] { return idle(list) && stored(design.id)->status == RichMenuStatus::Published; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return list.row(design.id)->statusPill()->text() == QStringLiteral("已發佈"); }));
    EXPECT_NE(line.richMenus().defaultMenu, QStringLiteral("richmenu-elsewhere"));
}

TEST_F(RichMenuListTest, ADeleteWhoseUnpublishFailsKeepsTheMenuAndSaysWhy)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("restaurant")));
    RichMenuListSection &list = openPage();
    list.row(design.id)->button(RichMenuRow::Action::Publish)->click();
    ASSERT_TRUE(waitUntil([&] { return idle(list); }, 20000));
    ASSERT_EQ(stored(design.id)->status, RichMenuStatus::Published);
    const StandInRichMenus before = line.richMenus();

    // LINE refuses to cancel the default.
    line.onNext("DELETE", defaultPath, StandInAnswer::json(500, {{QStringLiteral("message"), QStringLiteral("Internal error")}}));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    list.row(design.id)->menuAction(RichMenuRow::Action::Delete)->trigger();
    EXPECT_EQ(ConfirmDialog::lastRequest()->title, QStringLiteral("刪除這張選單？"));
    EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral("這張選單正在使用中，刪除時會一併從 LINE 下架。"));
    EXPECT_EQ(list.row(design.id)->stepLabel()->text(), QStringLiteral("刪除中…"));
    ASSERT_TRUE(waitUntil([&] { return idle(list); }, 20000));
    ASSERT_NE(list.row(design.id), nullptr);
    EXPECT_EQ(stored(design.id)->status, RichMenuStatus::Published);
    EXPECT_EQ(line.richMenus(), before);
    ASSERT_TRUE(list.errorCallout()->isVisible());
    EXPECT_TRUE(list.errorCallout()->text().startsWith(QStringLiteral("沒有刪除：")));

    // A draft is asked about with the plain warning, and goes.
    const RichMenuDesign draft = save(templateDesign(QStringLiteral("beauty")));
    ASSERT_TRUE(waitUntil([&] { return list.row(draft.id) != nullptr; }));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    list.row(draft.id)->menuAction(RichMenuRow::Action::Delete)->trigger();
    EXPECT_EQ(ConfirmDialog::lastRequest()->message, QStringLiteral("刪除後無法復原。"));
    ASSERT_TRUE(waitUntil([&] { return idle(list) && list.row(draft.id) == nullptr; }, 20000));
    EXPECT_FALSE(stored(draft.id).has_value());
}

TEST_F(RichMenuListTest, PublishUnpublishAndDeletePressedInQuickSuccessionActInOrder)
{
    const RichMenuDesign design = save(templateDesign(QStringLiteral("tabs")));
    // A slow LINE, so that the later presses come while the publish runs.
    line.on("POST", QStringLiteral("/v2/bot/richmenu/validate"), StandInAnswer::fromModel().after(150));
    RichMenuListSection &first = openPage();
    first.row(design.id)->button(RichMenuRow::Action::Publish)->click();
    ASSERT_TRUE(first.isPublishing());

    // The list shown again meanwhile (another section and back) starts fresh,
    // with its actions enabled, while that publish goes on.
    m_page->setSection(RichMenuPage::Section::Decks);
    m_page->setSection(RichMenuPage::Section::Menus);
    RichMenuListSection &again = *m_page->listSection();
    ASSERT_NE(&again, &first);
    RichMenuRow *row = again.row(design.id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->button(RichMenuRow::Action::Publish)->isEnabled());
    again.unpublish(design.id);
    EXPECT_EQ(row->stepLabel()->text(), QStringLiteral("下架中…"));
    ConfirmDialog::setNextAnswer(ConfirmDialog::Answer::Confirm);
    row->menuAction(RichMenuRow::Action::Delete)->trigger();
    EXPECT_EQ(row->stepLabel()->text(), QStringLiteral("刪除中…"));
    ASSERT_TRUE(waitUntil([&] { return idle(again); }, 30000));

    // The publish went up first, the unpublish took down what it left, the delete removed the record.
    EXPECT_GE(line.richMenusCreated(), 3);
    EXPECT_TRUE(line.richMenus().menus.isEmpty());
    EXPECT_TRUE(line.richMenus().aliases.isEmpty());
    EXPECT_EQ(line.richMenus().defaultMenu, std::nullopt);
    EXPECT_FALSE(stored(design.id).has_value());
    EXPECT_TRUE(waitUntil([&] { return again.row(design.id) == nullptr; }));
    EXPECT_FALSE(again.errorCallout()->isVisible()) << again.errorCallout()->text().toStdString();
}

TEST_F(RichMenuListTest, ANewMenuFromATemplateIsStoredListedFirstAndOpensInTheDesigner)
{
    RichMenuListSection &list = openPage();
    EXPECT_EQ(list.countLabel()->text(), QStringLiteral("0 張選單"));
    EXPECT_TRUE(list.emptyCard()->isVisible());
    const RichMenuDesign older = save(templateDesign(QStringLiteral("beauty")));
    ASSERT_TRUE(waitUntil([&] { return list.rows().size() == 1; }));

    // Escape after another choice creates nothing.
    NewRichMenuSheet *sheet = list.openNewSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selected(), RichMenuTemplates::all().first().id);
    QTest::mouseClick(sheet->card(QStringLiteral("tabs")), Qt::LeftButton);
    EXPECT_EQ(sheet->selected(), QStringLiteral("tabs"));
    EXPECT_TRUE(sheet->card(QStringLiteral("tabs"))->isSelected());
    EXPECT_FALSE(sheet->card(QStringLiteral("restaurant"))->isSelected());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.rows().size(), 1);

    // A compact template's thumbnail is half as high as a large one's.
    sheet = list.openNewSheet();
    const int large = sheet->card(QStringLiteral("restaurant"))->thumb()->height();
    for (const auto &entry : RichMenuTemplates::all()) {
        if (entry.make().size == RichMenuSize::Compact) {
            EXPECT_NEAR(sheet->card(entry.id)->thumb()->height() * 2, large, 1);
        }
    }
    sheet->select(QStringLiteral("tabs"));
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return list.editor() != nullptr; }));
    ASSERT_EQ(list.rows().size(), 2);
    const RichMenuDesign made = list.rows().first()->design();
    EXPECT_NE(made.id, older.id);
    EXPECT_EQ(made.tabs.size(), 3);
    EXPECT_EQ(list.editor()->state().design, made);
    EXPECT_TRUE(stored(made.id).has_value());
}

TEST_F(RichMenuListTest, ADraftWithABlockingFindingNamesItAndCannotBePublished)
{
    RichMenuDesign design = templateDesign(QStringLiteral("restaurant"));
    design.chatBarText.clear();
    save(design);
    RichMenuListSection &list = openPage();
    RichMenuRow *row = list.row(design.id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->issueLabel()->isVisible());
    EXPECT_TRUE(row->issueLabel()->text().startsWith(QStringLiteral("1 個問題要先修正才能發佈：")));
    EXPECT_FALSE(row->button(RichMenuRow::Action::Publish)->isEnabled());

    // "複製一份": a draft named after it, at the top.
    row->menuAction(RichMenuRow::Action::Duplicate)->trigger();
    ASSERT_TRUE(waitUntil([&] { return list.rows().size() == 2; }));
    EXPECT_EQ(list.rows().first()->design().name, design.name + QStringLiteral("（副本）"));
    EXPECT_EQ(list.rows().first()->statusPill()->text(), QStringLiteral("草稿"));
}

TEST_F(RichMenuListTest, ThePhonePreviewFollowsTheTapsOfItsAreas)
{
    // Two tabs: a message, a reply with a deck, a link and a switch on the first.
    RichMenuDesign design = templateDesign(QStringLiteral("restaurant"));
    design.selectedByDefault = false;
    design.chatBarText.clear();
    RichMenuTab first = design.tabs.first();
    const double bar = 190.0 / 1686.0;
    const auto place = [&](int i, RichMenuActionKind kind) {
        RichMenuArea &a = first.areas[i];
        a.rect = {0.25 * i, bar, 0.25, 1 - bar};
        a.action = {};
        a.action.kind = kind;
        return &a.action;
    };
    first.areas = first.areas.mid(0, 4);
    place(0, RichMenuActionKind::Message)->text = QStringLiteral("營業時間");
    place(1, RichMenuActionKind::Reply)->deckId = QStringLiteral("menu01");
    place(2, RichMenuActionKind::Uri)->url = QStringLiteral("https://shop.example.com/");
    place(3, RichMenuActionKind::SwitchTab)->tabIndex = 1;
    RichMenuTab second = first;
    second.id = QStringLiteral("second");
    second.name = QStringLiteral("第二頁");
    design.tabs = {first, second};
    design.defaultTab = 5;
    save(design);
    ContentDeck deck;
    deck.id = QStringLiteral("menu01");
    deck.name = QStringLiteral("本月菜單");
    deck.kind = DeckKind::Carousel;
    for (int i = 0; i < 15; ++i) {
        ContentItem item;
        item.id = QString::number(i);
        item.title = QStringLiteral("品項 ") + QString::number(i + 1);
        deck.items.append(item);
    }
    ASSERT_TRUE(rt().store()->saveContentDeck(deck).hasValue());
    rt().reloadRichMenus();
    EXPECT_TRUE(TestSupport::settled(rt()));

    RichMenuListSection &list = openPage();
    list.row(design.id)->button(RichMenuRow::Action::Preview)->click();
    RichMenuPreviewSheet *sheet = list.preview();
    ASSERT_NE(sheet, nullptr);
    // A default tab past the end opens the last; closed menu; "選單" for an empty bar text.
    EXPECT_EQ(sheet->tab(), 1);
    EXPECT_FALSE(sheet->isExpanded());
    EXPECT_FALSE(sheet->menuPanel()->isVisible());
    EXPECT_EQ(sheet->chatBar()->text(), QStringLiteral("選單"));
    EXPECT_EQ(sheet->chatBar()->symbol(), QStringLiteral("chevron.up"));
    EXPECT_EQ(sheet->chatTitle()->text(), rt().settings().shop.name.isEmpty() ? m_account.name : rt().settings().shop.name);
    EXPECT_NEAR(sheet->panelHeight(), 242.784, 0.001);
    sheet->chatBar()->click();
    ASSERT_TRUE(sheet->isExpanded());
    EXPECT_EQ(sheet->chatBar()->symbol(), QStringLiteral("chevron.down"));
    ASSERT_TRUE(waitUntil([&] { return sheet->images().size() == 2; }));
    EXPECT_EQ(sheet->images().value(0).width(), 750);

    // Taps on the panel, in its own coordinates: the tab bar, then the areas.
    QWidget *panel = sheet->menuPanel();
    const auto tapAt = [&](double x, double y) {
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(int(x * panel->width()), int(y * panel->height())));
    };
    ASSERT_TRUE(sheet->hint()->isVisibleTo(sheet));
    tapAt(0.1, 0.05);
    EXPECT_EQ(sheet->tab(), 0);
    EXPECT_TRUE(sheet->log().isEmpty());
    tapAt(0.1, 0.5);
    ASSERT_EQ(sheet->log().size(), 2);
    EXPECT_TRUE(sheet->log()[0].fromCustomer);
    EXPECT_EQ(sheet->log()[0].text, QStringLiteral("營業時間"));
    EXPECT_EQ(sheet->log()[1].text, QStringLiteral("（Vorsk會照一般流程回覆「營業時間」）"));
    EXPECT_FALSE(sheet->hint()->isVisibleTo(sheet));
    tapAt(0.35, 0.5);
    ASSERT_EQ(sheet->log().size(), 3);
    ASSERT_TRUE(sheet->log()[2].deck.has_value());
    EXPECT_EQ(sheet->log()[2].deck->id, QStringLiteral("menu01"));
    // The carousel shows its first twelve cards.
    QWidget *cards = sheet->findChildren<QWidget *>(QStringLiteral("deckPreview")).value(0);
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->findChildren<CardPreview *>().size(), 12);
    tapAt(0.6, 0.5);
    ASSERT_EQ(sheet->log().size(), 4);
    EXPECT_EQ(sheet->log()[3].text, QStringLiteral("（開啟 https://shop.example.com/）"));
    tapAt(0.9, 0.5);
    EXPECT_EQ(sheet->tab(), 1);
    EXPECT_EQ(sheet->log().size(), 4);

    // Nothing of it is stored: the design is as it was.
    EXPECT_EQ(stored(design.id)->tabs.size(), 2);
    EXPECT_EQ(stored(design.id)->defaultTab, 5);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}
