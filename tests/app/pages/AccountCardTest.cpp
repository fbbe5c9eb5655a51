// One account's card as the published state changes: the public address to copy
// only while the tunnel runs, the status line while LINE has not answered yet,
// the connection pill's colour, and the current account's pill.
#include "app/pages/Accounts/AccountCard.h"

#include "app/model/AppModel.h"
#include "app/ui/CopyButton.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "PagesFixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace OstrelApp;
using Ostrel::TunnelState;

namespace {

using AccountCardTest = PagesTest::SnapshotModelFixture;

TEST_F(AccountCardTest, ThePublicAddressIsCopiedOnlyWhileTheTunnelRuns)
{
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店")});
    AppModel &m = model();
    AccountCard card(m, *m.runtimes()[1]);
    layOut(card, QSize(900, 400));
    EXPECT_FALSE(card.copyButton()->isVisibleTo(&card));

    const QString base = QStringLiteral("https://calm-river.trycloudflare.com");
    showService(true, TunnelState::running(QUrl(base)));
    ASSERT_TRUE(card.copyButton()->isVisibleTo(&card));
    card.copyButton()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), base + QStringLiteral("/webhook/acct1"));
    EXPECT_EQ(card.pathLabel()->text(), QStringLiteral("/webhook/acct1")) << "the row shows the path alone";

    showService(true, TunnelState::restarting(QStringLiteral("網路變動")));
    EXPECT_FALSE(card.copyButton()->isVisibleTo(&card));
}

TEST_F(AccountCardTest, TheStatusLineAndPillFollowTheCredentialsAndLine)
{
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店")});
    AppModel &m = model();
    AccountRuntime &rt = *m.runtimes()[1];
    AccountCard card(m, rt);
    layOut(card, QSize(900, 400));
    EXPECT_EQ(card.statusLine()->text(), QStringLiteral("驗證中…")) << "both credentials, no bot profile yet";
    EXPECT_EQ(card.linePill()->text(), QStringLiteral("等待 Tunnel 網址"));
    EXPECT_EQ(card.linePill()->color(), namedColor(NamedColor::Orange));
    EXPECT_FALSE(card.currentPill()->isVisibleTo(&card));
    EXPECT_TRUE(card.viewButton()->isVisibleTo(&card));

    Ostrel::LineBotInfo bot;
    bot.userId = QStringLiteral("Ubot");
    bot.displayName = QStringLiteral("乙店 LINE");
    bot.basicId = QStringLiteral("@yi");
    rt.setBotInfo(bot);
    rt.setLineSync(LineSyncState::synced(QUrl(QStringLiteral("https://x.example/webhook/acct1")), true));
    m.selectAccount(rt.accountId());
    settle();
    EXPECT_EQ(card.statusLine()->text(), QStringLiteral("乙店 LINE・@yi"));
    EXPECT_EQ(card.linePill()->text(), QStringLiteral("已同步"));
    EXPECT_EQ(card.linePill()->color(), Theme::line());
    EXPECT_TRUE(card.currentPill()->isVisibleTo(&card));
    EXPECT_FALSE(card.viewButton()->isVisibleTo(&card));

    rt.setLineSync(LineSyncState::failed(QStringLiteral("LINE 回覆 401")));
    settle();
    EXPECT_EQ(card.linePill()->text(), QStringLiteral("失敗：LINE 回覆 401"));
    EXPECT_EQ(card.linePill()->color(), namedColor(NamedColor::Orange));
}

} // namespace
