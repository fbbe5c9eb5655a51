#include "app/wizard/ConnectionStep.h"

#include "app/model/AppModel.h"
#include "app/model/ChannelSecret.h"
#include "app/ui/Callout.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/InfoRow.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/wizard/SetupWizardView.h"

#include <QVBoxLayout>

namespace OstrelApp {

ConnectionStep::ConnectionStep(SetupWizardView &wizard, QWidget *parent) : QWidget(parent), m_app(wizard.model())
{
    setObjectName(QStringLiteral("connectionStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *card = new Card;
    m_server = new StatusPill(QString(), namedColor(NamedColor::Gray), true);
    m_server->setObjectName(QStringLiteral("serverPill"));
    card->addRow(new InfoRow(QStringLiteral("本機服務"), QStringLiteral("desktopcomputer"), m_server));
    card->addRow(new CardDivider(18));
    m_tunnel = new StatusPill(QString(), namedColor(NamedColor::Yellow), true);
    m_tunnel->setObjectName(QStringLiteral("tunnelPill"));
    card->addRow(new InfoRow(QStringLiteral("對外連線"), QStringLiteral("network"), m_tunnel));
    card->addRow(new CardDivider(18));
    m_webhook = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_webhook->setObjectName(QStringLiteral("webhookState"));
    m_webhook->setWordWrap(true);
    m_webhook->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    card->addRow(new InfoRow(QStringLiteral("LINE Webhook"), QStringLiteral("message.fill"), m_webhook));
    column->addWidget(card);

    m_done = new Callout(QStringLiteral("連線完成，Webhook 網址已自動寫入 LINE。這個網址每次重啟會變，Vorsk會自己更新，你不用管它。"),
                         QStringLiteral("checkmark.circle.fill"), Theme::line());
    m_done->setObjectName(QStringLiteral("connectedCallout"));
    column->addWidget(m_done);
    m_progress = new Callout(QStringLiteral("正在連線並寫入 LINE，通常 20 秒內完成。可以先按下一步。"),
                             QStringLiteral("clock.fill"), namedColor(NamedColor::Blue));
    m_progress->setObjectName(QStringLiteral("connectingCallout"));
    column->addWidget(m_progress);
    // LINE's signed test request did not verify: the secret is the channel's
    // only where LINE's signature agrees, so waiting would not help.
    m_secretRejected = Callout::failure(ChannelSecret::rejectedText);
    m_secretRejected->setObjectName(QStringLiteral("secretRejectedCallout"));
    column->addWidget(m_secretRejected);
    m_start = new KitButton(QStringLiteral("啟動服務"), KitButton::Style::Prominent);
    m_start->setObjectName(QStringLiteral("startService"));
    m_start->setSymbol(QStringLiteral("play.fill"));
    m_start->setTint(Theme::line());
    m_start->setControlSize(KitButton::Size::Large);
    column->addWidget(m_start, 0, Qt::AlignLeft);

    // The start is the model's task; the step follows the published state.
    connect(m_start, &KitButton::clicked, this, [this] { m_app.startService(); });
    // The server, tunnel and service, and the current account's LINE sync and credentials.
    connect(&m_app, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & (AppModel::Aspect::Accounts | AppModel::Aspect::Service | AppModel::Aspect::Tunnel))
            refresh();
    });
    connect(&m_app, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_app.currentId() && (aspects & (AccountRuntime::Aspect::Sync | AccountRuntime::Aspect::Credentials)))
            refresh();
    });
    refresh();
}

void ConnectionStep::refresh()
{
    const bool server = m_app.serverRunning();
    m_server->setText(server ? QStringLiteral("執行中") : QStringLiteral("未啟動"));
    m_server->setColor(server ? Theme::line() : namedColor(NamedColor::Gray));
    const Ostrel::TunnelState &tunnel = m_app.tunnelState();
    m_tunnel->setText(tunnel.label());
    m_tunnel->setColor(tunnel.isRunning() ? Theme::line() : namedColor(NamedColor::Yellow));
    const AccountRuntime *rt = m_app.currentOrNull();
    const LineSyncState sync = rt ? rt->lineSync() : LineSyncState::notConfigured();
    m_webhook->setText(sync.label());

    const bool running = m_app.isServiceRunning();
    const bool synced = sync.is(LineSyncState::Kind::Synced);
    const bool rejected = sync.isSecretRejected();
    m_done->setVisible(running && synced);
    m_progress->setVisible(running && !synced && !rejected);
    // While the tunnel has no address yet, what it waits for: a new quick
    // tunnel's address must first be known to the internet's DNS, which can
    // take a minute or two.
    m_progress->setText(tunnel.kind() == Ostrel::TunnelState::Kind::Starting
                            ? QStringLiteral("正在建立對外連線：取得公開網址後，還要等這個新網址在網路上生效（DNS），"
                                             "有時要一兩分鐘。生效後會自動寫入 LINE，可以先按下一步。")
                            : QStringLiteral("正在連線並寫入 LINE，通常 20 秒內完成。可以先按下一步。"));
    m_secretRejected->setVisible(running && rejected);
    m_start->setVisible(!running);
    m_start->setEnabled(m_app.hasCredentials());
}

} // namespace OstrelApp
