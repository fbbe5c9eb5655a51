// The overview: which cards it holds for one and for several accounts, the public
// webhook address and its outside check, today's figures, the recent activity and
// the event log with its warnings-only switch.
#include "app/pages/Overview/OverviewPage.h"
#include "app/model/Settled.h"

#include "app/model/AppModel.h"
#include "app/pages/Overview/AccountOverviewRow.h"
#include "app/pages/Overview/AccountsOverviewCard.h"
#include "app/pages/Usage/AccountInfoCard.h"
#include "app/pages/Overview/HeroCard.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/CopyButton.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/StatTile.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"

#include "PagesFixture.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace OstrelApp;
using Ostrel::LogEntry;
using Ostrel::LogLevel;
using Ostrel::ProcessedRecord;
using Ostrel::ProcessingOutcome;
using Ostrel::TunnelState;

namespace {

// Builds a record whose outcome is a direct FAQ answer. That kind is what the activity test later
// reads back as the pill text "FAQ 直答"; fields not set here keep their defaults.
ProcessedRecord record(const QString &userId, const QString &question, const QDateTime &date)
{
    ProcessedRecord r;
    r.userId = userId;
    r.question = question;
    r.outcome.kind = ProcessingOutcome::Kind::Faq;
    r.date = date;
    return r;
}

class OverviewPageTest : public PagesTest::SnapshotModelFixture
{
protected:
    // Collects descendants by object name at any depth and orders them top to bottom. The
    // comparison uses window coordinates because rows need not share a parent. The heights mean
    // something only once the page has been laid out, so callers that check the order of several
    // rows call layOut() first.
    QList<QWidget *> rowsOf(const Card *card, const QString &name) const
    {
        QList<QWidget *> rows;
        for (QWidget *w : card->findChildren<QWidget *>(name))
            rows << w;
        // Layout order is the order they were added in: sort by position.
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) {
            return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
        });
        return rows;
    }
    // Kept without a trailing slash, so expected addresses are this value plus a path that starts
    // with one.
    const QString tunnelUrl = QStringLiteral("https://calm-river.trycloudflare.com");
};

TEST_F(OverviewPageTest, SeveralAccountsGetTheirCardAndTheAddressNamesTheCurrentOne)
{
    addAccounts({QStringLiteral("山嵐咖啡 大安店")});
    AppModel &m = model();
    OverviewPage page(m);
    EXPECT_EQ(page.accountsCard(), nullptr) << "one account: no card of all accounts";
    EXPECT_EQ(page.urlTitle()->text(), QStringLiteral("公開 Webhook 網址"));

    // A second account appears while the page is shown.
    auto second = AccountRuntime::create(
        Ostrel::LineAccount{QStringLiteral("acct9"), QStringLiteral("信義店"), 3, QDateTime::currentDateTimeUtc()}, true);
    // Stops the test on failure, because the result is dereferenced and moved from just below.
    ASSERT_TRUE(second.hasValue());
    std::vector<std::unique_ptr<AccountRuntime>> more;
    more.push_back(std::move(*second));
    // Hands ownership of the new runtime to the model. The first account has to survive this call:
    // it is selected next and its name is expected in the title.
    m.installSnapshotRuntimes(std::move(more));
    // Selecting explicitly keeps the title check independent of which account is current after the
    // new one is installed.
    m.selectAccount(m.runtimes().first()->accountId());
    settle();
    // The page was built while there was one account, so the card has to be created on the live
    // page when the second one arrives. It must exist before its place in the column is looked up.
    ASSERT_NE(page.accountsCard(), nullptr);
    const QVBoxLayout *column = page.contentLayout();
    // Between the account's card (right under the status card) and the address card.
    EXPECT_EQ(column->indexOf(page.accountInfoCard()), column->indexOf(page.heroCard()) + 1);
    // Consecutive layout indexes are required, so a widget inserted between the status card, the
    // account's card and the card of all accounts fails here.
    EXPECT_EQ(column->indexOf(page.accountsCard()), column->indexOf(page.accountInfoCard()) + 1);
    EXPECT_EQ(page.urlTitle()->text(), QStringLiteral("「山嵐咖啡 大安店」的 Webhook 網址"));

    // The address follows the current account; the public part stays.
    showService(true, TunnelState::running(QUrl(tunnelUrl + u'/')));
    // The tunnel URL was given with a trailing slash, so plain joining would produce
    // "//webhook/acct0".
    EXPECT_EQ(page.urlLabel()->text(), tunnelUrl + QStringLiteral("/webhook/acct0")) << "one slash between them";
    m.selectAccount(QStringLiteral("acct9"));
    settle();
    EXPECT_EQ(page.urlLabel()->text(), tunnelUrl + QStringLiteral("/webhook/acct9"));
    EXPECT_EQ(page.urlTitle()->text(), QStringLiteral("「信義店」的 Webhook 網址"));
    // Copying after the switch shows that the button's text follows the current account as well,
    // not just the label. The clipboard must hold the full address with the account's path.
    page.copyButton()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tunnelUrl + QStringLiteral("/webhook/acct9"));
}

TEST_F(OverviewPageTest, WithoutATunnelThereIsNoAddressToCopyOrCheck)
{
    addAccounts({QStringLiteral("甲店")});
    AppModel &m = model();
    OverviewPage page(m);
    // None of these four states carries a URL. The same page goes through them in turn, so each
    // one must leave the address area empty without the page being rebuilt.
    for (const TunnelState &state : {TunnelState::stopped(), TunnelState::starting(),
                                     TunnelState::restarting(QStringLiteral("網路變動")),
                                     TunnelState::failed(QStringLiteral("斷線"))}) {
        showService(true, state);
        // isVisibleTo() asks whether the label would show if the page did, so the check does not
        // depend on a window being open. isVisible() would be false for children of a hidden page.
        EXPECT_TRUE(page.noUrlLabel()->isVisibleTo(&page));
        EXPECT_EQ(page.noUrlLabel()->text(), QStringLiteral("尚未取得網址"));
        EXPECT_FALSE(page.copyButton()->isVisibleTo(&page));
        EXPECT_FALSE(page.checkButton()->isEnabled());
    }
    EXPECT_FALSE(page.healthPill()->isVisibleTo(&page)) << "no outside check yet: no pill";

    // Both health results share this time, so the pill's change from success to failure comes from
    // the result and not from the clock.
    const QDateTime checked = QDateTime::currentDateTime();
    showService(true, TunnelState::running(QUrl(tunnelUrl)), true, Ostrel::ModelAvailability::available(),
                Ostrel::HealthResult{checked, true, QStringLiteral("HTTP 200")});
    EXPECT_TRUE(page.checkButton()->isEnabled());
    EXPECT_TRUE(page.copyButton()->isVisibleTo(&page));
    EXPECT_TRUE(page.healthPill()->isVisibleTo(&page));
    EXPECT_TRUE(page.healthPill()->text().startsWith(QStringLiteral("外部可連線・")));
    EXPECT_FALSE(page.healthPill()->text().contains(u'B')) << page.healthPill()->text().toStdString();
    showService(true, TunnelState::running(QUrl(tunnelUrl)), true, Ostrel::ModelAvailability::available(),
                Ostrel::HealthResult{checked, false, QStringLiteral("HTTP 502")});
    // The whole text is compared: a failed check shows neither a time nor the detail "HTTP 502".
    EXPECT_EQ(page.healthPill()->text(), QStringLiteral("外部連線失敗"));

    // Without a health checker (the service never started here) the check does nothing.
    QTest::mouseClick(page.checkButton(), Qt::LeftButton);
    settle();
    // The failed result from before the click must still be there, neither cleared nor replaced by
    // a success.
    EXPECT_FALSE(m.lastHealth()->ok);
}

TEST_F(OverviewPageTest, TodaysFiguresAreTheCurrentAccountsCounters)
{
    addAccounts({QStringLiteral("甲店")});
    AppModel &m = model();
    Ostrel::KnowledgeStore &store = *m.current().store();
    const QDateTime now = QDateTime::currentDateTime();
    // Four digits are needed to tell plain output from grouped output: 1234 would otherwise appear
    // as "1,234".
    store.increment(QStringLiteral("received"), 1234, now);
    store.increment(QStringLiteral("handoff"), 2, now);
    // The increments went straight to the store. The runtime's stats are reloaded and settled
    // before the page is built, so its tiles start from the new counts.
    m.current().reloadStats();
    EXPECT_TRUE(TestSupport::settled(m));
    OverviewPage page(m);
    settle();
    // Guards the fixed indexes 0 and 4 used below, which rely on the title order checked next.
    ASSERT_EQ(page.statTiles().size(), 6);
    QStringList titles;
    for (StatTile *tile : page.statTiles())
        titles << tile->titleLabel()->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("收到訊息"), QStringLiteral("已回覆"), QStringLiteral("FAQ 直接回答"),
                                   QStringLiteral("AI 生成回覆"), QStringLiteral("轉人工"), QStringLiteral("網址變動")}));
    // QString::number() adds no thousands separator. This compares the tile with the model; the
    // literal below also pins the amount, so both being 0 cannot pass.
    EXPECT_EQ(page.statTiles()[0]->valueLabel()->text(), QString::number(m.current().stats().received))
        << "plain digits, no grouping";
    EXPECT_EQ(page.statTiles()[0]->valueLabel()->text(), QStringLiteral("1234"));
    EXPECT_EQ(page.statTiles()[4]->valueLabel()->text(), QString::number(m.current().stats().handoffs));
}

TEST_F(OverviewPageTest, RecentActivityShowsTheNewestEightAndOpensTheConversation)
{
    addAccounts({QStringLiteral("甲店")});
    AppModel &m = model();
    OverviewPage page(m);
    layOut(page);
    // Checked before any record is added, so the list must start with its placeholder.
    EXPECT_NE(page.recentCard()->findChild<EmptyState *>(QStringLiteral("recentEmpty")), nullptr);
    EXPECT_EQ(page.recentCard()->findChild<EmptyState *>()->titleLabel()->text(), QStringLiteral("還沒有訊息"));

    AccountRuntime &rt = m.current();
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    // Adds twenty records one minute apart, oldest first, with IDs padded to two digits: U00abcdef
    // to U19abcdef. The list therefore has to put the last one added on top.
    for (int i = 0; i < 20; ++i)
        rt.addRecord(record(QStringLiteral("U%1abcdef").arg(i, 2, 10, QChar(u'0')), QStringLiteral("問題 %1").arg(i),
                            start.addSecs(i * 60)));
    // A known name, and a user ID shorter than six characters.
    (void)rt.store()->saveProfile(QStringLiteral("U19abcdef"), QStringLiteral("林雅婷"), std::nullopt);
    rt.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(rt));
    // At 3000 seconds this is later than the loop's last record at 19 * 60 = 1140, so it must take
    // the first row.
    rt.addRecord(record(QStringLiteral("Uab1"), QStringLiteral("短的 ID"), start.addSecs(3000)));
    settle();
    // The rows for the new records need positions before rowsOf() can sort them.
    layOut(page);

    const QList<QWidget *> rows = rowsOf(page.recentCard(), QStringLiteral("recordRow"));
    // Of 21 records eight stay: the short ID, then questions 19 down to 13, which is 1 + 7.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(page.recentCard()->findChildren<CardDivider *>().size(), 1 + 7) << "the header's, then one between rows";
    auto nameOf = [](QWidget *row) { return row->findChild<ElidedLabel *>(QStringLiteral("recordName"))->text(); };
    auto questionOf = [](QWidget *row) {
        return row->findChild<ElidedLabel *>(QStringLiteral("recordQuestion"))->text();
    };
    // Unnamed customers are shown by the last six characters of their ID. "Uab1" has four and
    // appears whole, while "U18abcdef" in the third row becomes "abcdef".
    EXPECT_EQ(nameOf(rows[0]), QStringLiteral("顧客 …Uab1"));
    EXPECT_EQ(questionOf(rows[0]), QStringLiteral("短的 ID"));
    EXPECT_EQ(questionOf(rows[1]), QStringLiteral("問題 19"));
    EXPECT_EQ(questionOf(rows[7]), QStringLiteral("問題 13"));
    EXPECT_EQ(nameOf(rows[2]), QStringLiteral("顧客 …abcdef"));
    EXPECT_EQ(rows[0]->findChild<StatusPill *>(QStringLiteral("recordOutcome"))->text(), QStringLiteral("FAQ 直答"));

    // Starts from a different page, so landing on Chat can only come from the click.
    m.setSelectedPage(Page::Overview);
    // The cast is unchecked, so activity rows must remain QAbstractButton subclasses.
    QTest::mouseClick(static_cast<QAbstractButton *>(rows[1]), Qt::LeftButton);
    EXPECT_EQ(m.selectedPage(), Page::Chat);
    // The full user ID is passed on, not the shortened or known name the row displays.
    EXPECT_EQ(m.selectedChatUser(), QStringLiteral("U19abcdef"));
}

TEST_F(OverviewPageTest, TheLogShowsTheNewestFourteenAndOnlyWarningsOnRequest)
{
    addAccounts({QStringLiteral("甲店")});
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
    QList<LogEntry> logs;
    for (int i = 0; i < 30; ++i) {
        // Entry 25 lies within the newest fourteen, while 3 and 10 lie outside. The filtered list
        // can show all three only if levels are filtered before the limit is applied.
        const LogLevel level = i == 3 ? LogLevel::Warning : (i == 10 || i == 25) ? LogLevel::Error : LogLevel::Info;
        logs << LogEntry::make(level, QStringLiteral("app"), QStringLiteral("第 %1 則").arg(i), start.addSecs(i));
    }
    showService(false, TunnelState::stopped(), true, Ostrel::ModelAvailability::available(), std::nullopt, logs);
    OverviewPage page(model());
    layOut(page);
    // Looks the rows up afresh on each call, since a new log or a flipped switch can replace them.
    auto messages = [&] {
        QStringList out;
        for (QWidget *row : rowsOf(page.logCard(), QStringLiteral("logRow")))
            out << row->findChild<TextLabel *>(QStringLiteral("logMessage"))->text();
        return out;
    };
    QStringList newest;
    // Counts down from 29 to 16, which is fourteen entries, newest first.
    for (int i = 29; i >= 16; --i)
        newest << QStringLiteral("第 %1 則").arg(i);
    EXPECT_EQ(messages(), newest);
    EXPECT_FALSE(page.warningsOnly()) << "the switch starts off";

    QTest::mouseClick(page.warningsOnlySwitch(), Qt::LeftButton);
    // Laid out again because the filtered rows are compared in order, by position.
    layOut(page);
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("第 25 則"), QStringLiteral("第 10 則"), QStringLiteral("第 3 則")}));

    // Only information, the switch on: nothing to warn of.
    showService(false, TunnelState::stopped(), true, Ostrel::ModelAvailability::available(), std::nullopt,
                {LogEntry::make(LogLevel::Info, QStringLiteral("app"), QStringLiteral("一切正常"), start)});
    // No new layout is needed from here on: with no row or a single row there is nothing to sort.
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(page.logCard()->findChild<EmptyState *>(QStringLiteral("logEmpty"))->titleLabel()->text(),
              QStringLiteral("沒有警告"));
    QTest::mouseClick(page.warningsOnlySwitch(), Qt::LeftButton);
    // The same entry comes back once the switch is off, so filtering hides entries without
    // dropping them.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("一切正常")});
}

TEST_F(OverviewPageTest, ALongLogMessageIsCutToTwoLines)
{
    addAccounts({QStringLiteral("甲店")});
    // Nine characters repeated thirty times give 270 with no line break, so the lines come from
    // wrapping alone.
    const QString longText = QStringLiteral("第一行很長的訊息，") .repeated(30);
    showService(false, TunnelState::stopped(), true, Ostrel::ModelAvailability::available(), std::nullopt,
                {LogEntry::make(LogLevel::Error, QStringLiteral("app"), longText, QDateTime::currentDateTime())});
    OverviewPage page(model());
    // Wrapping depends on the label's width, so the text is measured after layout.
    layOut(page);
    auto *label = page.logCard()->findChild<TextLabel *>(QStringLiteral("logMessage"));
    ASSERT_NE(label, nullptr);
    // The label's own text must be shortened, not merely clipped when painted.
    EXPECT_LT(label->text().size(), longText.size());
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("…")));
    // Two line heights, with two pixels of slack for rounding.
    EXPECT_LE(label->height(), 2 * label->fontMetrics().lineSpacing() + 2);
}

TEST_F(OverviewPageTest, TheAccountsCardListsEveryAccountAndSwitchesAndPausesThem)
{
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店"), QStringLiteral("丙店")});
    AppModel &m = model();
    // The middle account is chosen so that a card which simply marks the first row would fail.
    m.selectAccount(QStringLiteral("acct1"));
    AccountRuntime &third = *m.runtimes()[2];
    // The false flag is what should make this row's pill read "未啟用". The first account gets no
    // sync state and stays at "等待中".
    third.setLineSync(LineSyncState::synced(QUrl(QStringLiteral("https://x.example/webhook/acct2")), false));
    (void)third.store()->appendMessage(QStringLiteral("Ucust1"), QStringLiteral("user"), QStringLiteral("在嗎"), QString());
    (void)third.store()->appendMessage(QStringLiteral("Ucust2"), QStringLiteral("user"), QStringLiteral("你好"), QString());
    // Two customers have written without a reply. The messages went straight to the store, so the
    // conversations are reloaded before the awaiting count is used.
    third.reloadConversations();
    EXPECT_TRUE(TestSupport::settled(third));
    settle();

    AccountsOverviewCard card(m);
    ASSERT_EQ(card.rows().size(), 3);
    // One divider under the header and one between each pair of the three rows.
    EXPECT_EQ(card.findChildren<CardDivider *>().size(), 1 + 2);
    EXPECT_FALSE(card.rows()[0]->isSelected());
    EXPECT_TRUE(card.rows()[1]->isSelected());
    EXPECT_NE(card.rows()[1]->currentPill(), nullptr);
    EXPECT_EQ(card.rows()[0]->currentPill(), nullptr);
    EXPECT_EQ(card.rows()[0]->basicIdLabel()->text(), QStringLiteral("尚未驗證"));
    EXPECT_EQ(card.rows()[0]->counterTexts(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_FALSE(card.rows()[0]->awaitingPill()->isVisibleTo(&card));
    EXPECT_TRUE(card.rows()[2]->awaitingPill()->isVisibleTo(&card));
    EXPECT_EQ(card.rows()[2]->awaitingPill()->text(), QString::number(third.awaitingCount()) + QStringLiteral(" 位待回覆"));
    EXPECT_EQ(card.rows()[2]->syncPill()->text(), QStringLiteral("未啟用"));
    EXPECT_EQ(card.rows()[0]->syncPill()->text(), QStringLiteral("等待中"));

    // A click on a row makes it current; the card follows.
    QTest::mouseClick(card.rows()[0], Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(m.currentId(), QStringLiteral("acct0"));
    settle();
    // The row is fetched from the card again after settling instead of being held across the
    // switch.
    EXPECT_TRUE(card.rows()[0]->isSelected());

    // The switch of an account that is not current pauses that account only.
    QTest::mouseClick(card.rows()[2]->autoReplySwitch(), Qt::LeftButton);
    EXPECT_FALSE(third.settings().autoReplyEnabled);
    // Read straight after the click with no settling between, so the setting must be saved within
    // the click itself.
    EXPECT_FALSE(third.savedSettings().autoReplyEnabled) << "saved at once";
    EXPECT_TRUE(m.runtimes()[0]->settings().autoReplyEnabled);
    EXPECT_EQ(m.currentId(), QStringLiteral("acct0")) << "the switch is not a click on the row";

    // The button reports through the model's flag, so no dialog has to exist for this check.
    QTest::mouseClick(card.addButton(), Qt::LeftButton);
    EXPECT_TRUE(m.showAddAccount());
}

} // namespace
