// The status card: the medallion, title and detail of every overall status, the
// pipeline's four stages and their connectors, and the actions on offer.
#include "app/pages/Overview/HeroCard.h"

#include "app/model/AppModel.h"
#include "app/tray/OverallStatusColor.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include "PagesFixture.h"

#include <QTest>

using namespace OstrelApp;
using Ostrel::HealthResult;
using Ostrel::ModelAvailability;
using Ostrel::TunnelState;

namespace {

class HeroCardTest : public PagesTest::SnapshotModelFixture
{
protected:
    QStringList buttonNames(const HeroCard &card) const
    {
        QStringList names;
        for (const KitButton *b : card.findChildren<KitButton *>())
            names << b->objectName();
        names.sort();
        return names;
    }
    const QString url = QStringLiteral("https://calm-river.trycloudflare.com");
};

TEST_F(HeroCardTest, EachOverallStatusHasItsSymbolTitleDetailAndColour)
{
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店")});
    AppModel &m = model();
    const QString unreachable = QStringLiteral("無法連線到本機模型伺服器");
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString symbol;
        QString title;
        QString detail;
        StatusColor color;
    };
    const QList<Case> cases{
        {"not configured",
         [&] {
             for (AccountRuntime *rt : m.runtimes())
                 rt->applyCredentialFlags(QString(), QString());
             showService(false, TunnelState::stopped());
         },
         QStringLiteral("link.badge.plus"), QStringLiteral("尚未連接 LINE"),
         QStringLiteral("到「LINE 連線」貼上 Channel Secret 與 Access Token，就能開始使用。"), StatusColor::Gray},
        {"stopped",
         [&] {
             for (AccountRuntime *rt : m.runtimes())
                 rt->applyCredentialFlags(QStringLiteral("s"), QStringLiteral("t"));
             showService(false, TunnelState::stopped());
         },
         QStringLiteral("pause.fill"),
         QStringLiteral("服務已停止"), QStringLiteral("按「啟動服務」開始接收並自動回覆 LINE 訊息。"), StatusColor::Red},
        {"starting, manual restart",
         [&] { showService(true, TunnelState::restarting(QStringLiteral("使用者手動重啟"))); },
         QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("正在啟動"),
         QStringLiteral("重新啟動中（使用者手動重啟）"), StatusColor::Yellow},
        {"syncing", [&] { showService(true, TunnelState::running(QUrl(url))); },
         QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("正在同步 LINE Webhook"),
         QStringLiteral("已取得公開網址，正在寫入 LINE 設定。"), StatusColor::Yellow},
        {"running",
         [&] {
             for (AccountRuntime *rt : m.runtimes())
                 rt->setLineSync(LineSyncState::synced(QUrl(url), true));
             showService(true, TunnelState::running(QUrl(url)));
         },
         QStringLiteral("checkmark"), QStringLiteral("一切正常"), QStringLiteral("正在接收 LINE 訊息並由本機模型自動回覆。"),
         StatusColor::Green},
        {"degraded by the model and the outside check",
         [&] {
             showService(true, TunnelState::running(QUrl(url)), true, ModelAvailability::unavailable(unreachable),
                         HealthResult{QDateTime::currentDateTimeUtc(), false, QStringLiteral("HTTP 502")});
         },
         QStringLiteral("exclamationmark"), QStringLiteral("運作中，但有需要注意的地方"),
         unreachable + QStringLiteral("；外部健康檢查失敗"), StatusColor::Orange},
        {"degraded by another account only",
         [&] {
             m.runtimes()[1]->setLineSync(LineSyncState::failed(QStringLiteral("LINE 回覆 401")));
             showService(true, TunnelState::running(QUrl(url)));
         },
         // The reason is named with the account it belongs to.
         QStringLiteral("exclamationmark"), QStringLiteral("運作中，但有需要注意的地方"),
         QStringLiteral("「") + m.runtimes()[1]->account().name + QStringLiteral("」：LINE 回覆 401"), StatusColor::Orange},
        {"degraded by the current account",
         [&] {
             m.runtimes()[1]->setLineSync(LineSyncState::synced(QUrl(url), true));
             m.current().setLineSync(LineSyncState::synced(QUrl(url), false));
             showService(true, TunnelState::running(QUrl(url)));
         },
         QStringLiteral("exclamationmark"), QStringLiteral("運作中，但有需要注意的地方"),
         QStringLiteral("LINE 後台尚未開啟「Use webhook」"), StatusColor::Orange},
        {"error with the tunnel's message",
         [&] { showService(true, TunnelState::failed(QStringLiteral("找不到 cloudflared，請到「系統」頁指定路徑"))); },
         QStringLiteral("xmark"), QStringLiteral("連線發生問題"), QStringLiteral("找不到 cloudflared，請到「系統」頁指定路徑"),
         StatusColor::Red},
    };

    HeroCard card(m);
    for (const Case &c : cases) {
        c.arrange();
        settle();
        SCOPED_TRACE(c.name);
        const HeroCard::HeroInfo info = HeroCard::heroInfo(m);
        EXPECT_EQ(info.symbol, c.symbol);
        EXPECT_EQ(card.heroTitle()->text(), c.title);
        EXPECT_EQ(card.heroDetail()->text(), c.detail);
        EXPECT_EQ(card.heroDetail()->isVisibleTo(&card), !c.detail.isEmpty());
        EXPECT_EQ(info.color.light(), statusColor(c.color, false));
        EXPECT_EQ(info.color.dark(), statusColor(c.color, true));
        EXPECT_EQ(card.shownInfo().title, c.title);
    }
}

TEST_F(HeroCardTest, ThePipelineShowsEachStageAndAConnectorTakesTheColourOfItsLeftNode)
{
    addAccounts({QStringLiteral("甲店")});
    AppModel &m = model();
    HeroCard card(m);
    ASSERT_EQ(card.nodes().size(), 4);
    ASSERT_EQ(card.connectors().size(), 3);

    // Stopped: nothing works but the model.
    showService(false, TunnelState::stopped());
    EXPECT_EQ(card.nodes()[0]->state().text, QStringLiteral("未啟動"));
    EXPECT_EQ(card.nodes()[0]->state().color, namedColor(NamedColor::Gray));
    EXPECT_EQ(card.nodes()[1]->state().text, QStringLiteral("未啟動"));
    EXPECT_EQ(card.nodes()[2]->state().text, QStringLiteral("等待中"));
    EXPECT_EQ(card.nodes()[3]->state().text, QStringLiteral("可用"));
    EXPECT_EQ(card.connectors()[0]->color(), Theme::separator());

    // The service runs but its server could not start; the tunnel has failed
    // while LINE still has the account's address.
    m.current().setLineSync(LineSyncState::synced(QUrl(QStringLiteral("https://x.example/webhook/acct0")), true));
    showService(true, TunnelState::failed(QStringLiteral("斷線")), false,
                ModelAvailability::unavailable(QStringLiteral("沒有模型")));
    EXPECT_EQ(card.nodes()[0]->state().text, QStringLiteral("啟動失敗"));
    EXPECT_EQ(card.nodes()[0]->state().color, namedColor(NamedColor::Red));
    EXPECT_EQ(card.nodes()[1]->state().text, QStringLiteral("失敗"));
    EXPECT_TRUE(card.nodes()[2]->state().ok);
    EXPECT_EQ(card.nodes()[2]->state().text, QStringLiteral("已同步"));
    EXPECT_EQ(card.nodes()[3]->state().text, QStringLiteral("不可用"));
    EXPECT_EQ(card.nodes()[3]->state().color, namedColor(NamedColor::Red));
    EXPECT_EQ(card.connectors()[1]->color(), Theme::separator()) << "after a failed tunnel, whatever follows";
    EXPECT_EQ(card.connectors()[2]->color(), Theme::line().withOpacity(0.5));

    // Running on the default port, the tunnel up.
    showService(true, TunnelState::running(QUrl(QStringLiteral("https://x.example"))));
    EXPECT_EQ(card.nodes()[0]->state().text, QStringLiteral("127.0.0.1:") + QString::number(m.global().port));
    EXPECT_EQ(card.nodes()[0]->state().color, Theme::line());
    EXPECT_EQ(card.nodes()[0]->stateLabel()->text(), card.nodes()[0]->state().text);
    EXPECT_EQ(card.nodes()[1]->state().text, QStringLiteral("已連線"));
    EXPECT_EQ(card.connectors()[0]->color(), Theme::line().withOpacity(0.5));

    const std::pair<LineSyncState, QString> lines[] = {
        {LineSyncState::synced(QUrl(QStringLiteral("https://x.example/webhook/acct0")), false),
         QStringLiteral("未啟用 Webhook")},
        {LineSyncState::failed(QStringLiteral("401")), QStringLiteral("同步失敗")},
        {LineSyncState::notConfigured(), QStringLiteral("未設定憑證")},
        {LineSyncState::syncing(), QStringLiteral("同步中")},
    };
    for (const auto &[sync, text] : lines) {
        m.current().setLineSync(sync);
        settle();
        EXPECT_EQ(card.nodes()[2]->stateLabel()->text(), text);
        EXPECT_FALSE(card.nodes()[2]->state().ok);
        EXPECT_EQ(card.nodes()[2]->stateLabel()->color(), card.nodes()[2]->state().color)
            << "a stage that does not work says so in its own colour";
    }
    for (const auto &tunnel : {TunnelState::starting(), TunnelState::restarting(QStringLiteral("使用者手動重啟"))}) {
        showService(true, tunnel);
        EXPECT_EQ(card.nodes()[1]->state().color, namedColor(NamedColor::Yellow));
    }
    EXPECT_EQ(card.nodes()[1]->state().text, QStringLiteral("重新連線中"));
}

// Whoever left the wizard with "稍後再設定" lands here: the card that says
// nothing is connected leads back to it.
TEST_F(HeroCardTest, NothingConnectedOffersTheWayBackToTheSetupWizard)
{
    AppModel &m = model();
    for (AccountRuntime *rt : m.runtimes())
        rt->applyCredentialFlags(QString(), QString());
    m.setShowSetupWizard(false);
    showService(false, TunnelState::stopped());
    HeroCard card(m);
    EXPECT_EQ(card.heroTitle()->text(), QStringLiteral("尚未連接 LINE"));
    EXPECT_EQ(buttonNames(card), (QStringList{QStringLiteral("goToSettings"), QStringLiteral("openSetupWizard")}));
    auto *open = card.findChild<KitButton *>(QStringLiteral("openSetupWizard"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("開啟設定精靈"));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(m.showSetupWizard());
}

TEST_F(HeroCardTest, TheActionsFollowTheCurrentAccountsCredentialsAndTheService)
{
    addAccounts({QStringLiteral("甲店"), QStringLiteral("乙店")});
    AppModel &m = model();
    HeroCard card(m);

    // The current account lacks credentials while another runs: only the way to the settings.
    m.current().applyCredentialFlags(QString(), QString());
    showService(true, TunnelState::running(QUrl(QStringLiteral("https://x.example"))));
    EXPECT_EQ(buttonNames(card), QStringList{QStringLiteral("goToSettings")});
    EXPECT_NE(HeroCard::heroInfo(m).title, QStringLiteral("尚未連接 LINE")) << "the status is of all accounts";
    QTest::mouseClick(card.findChild<KitButton *>(QStringLiteral("goToSettings")), Qt::LeftButton);
    EXPECT_EQ(m.selectedPage(), Page::Line);

    m.current().applyCredentialFlags(QStringLiteral("s"), QStringLiteral("t"));
    settle();
    EXPECT_EQ(buttonNames(card), (QStringList{QStringLiteral("restartTunnel"), QStringLiteral("stopService")}));
    EXPECT_TRUE(card.lastMessageRow()->isVisibleTo(&card));
    EXPECT_EQ(card.lastMessageLabel()->text(), QStringLiteral("上次收到顧客訊息：還沒有收過訊息"));

    showService(false, TunnelState::stopped());
    EXPECT_EQ(buttonNames(card), QStringList{QStringLiteral("startService")});
    EXPECT_FALSE(card.lastMessageRow()->isVisibleTo(&card)) << "no last-message line while stopped";
}

} // namespace
