#include "app/pages/Overview/HeroCard.h"

#include "app/model/AppModel.h"
#include "app/tray/TrayController.h"
#include "app/ui/ViewClock.h"
#include "app/ui/CardDivider.h"
#include "app/ui/IconProvider.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

using Ostrel::TunnelState;

namespace {

const QString manualRestartReason = QStringLiteral("使用者手動重啟");

DynamicColor overallColor(OverallStatus status)
{
    const StatusColor color = overallStatusColor(status);
    return dynamic(statusColor(color, false), statusColor(color, true));
}

// Two rings of the status colour with the status symbol in white.
class Medallion final : public QWidget
{
public:
    explicit Medallion(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("medallion"));
        setFixedSize(60, 60);
    }

    void show(const QString &symbol, const DynamicColor &color)
    {
        m_symbol = symbol;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor color = m_color.resolve();
        painter.setBrush(m_color.withOpacity(0.15).resolve());
        painter.drawEllipse(QRectF(0, 0, 60, 60));
        const QRectF inner(8, 8, 44, 44);
        painter.setBrush(KitPaint::gradient(color, inner));
        painter.drawEllipse(inner);
        // A bold glyph of 19 px: the outline drawn a little larger reads as heavy.
        const qreal glyph = 21;
        IconProvider::shared().paint(painter, QRectF(30 - glyph / 2, 30 - glyph / 2, glyph, glyph), m_symbol,
                                     Qt::white);
    }

private:
    QString m_symbol;
    DynamicColor m_color;
};

// The current account's registration; a model without accounts has none.
LineSyncState currentSync(const AppModel &model)
{
    const AccountRuntime *rt = model.currentOrNull();
    return rt ? rt->lineSync() : LineSyncState::notConfigured();
}

// What keeps an account's registration from being whole; empty when nothing does.
QString syncIssue(const LineSyncState &sync)
{
    if (sync.is(LineSyncState::Kind::Synced) && !sync.webhookActive())
        return QCoreApplication::translate("HeroCard", "LINE 後台尚未開啟「Use webhook」");
    if (sync.is(LineSyncState::Kind::Failed))
        return sync.message();
    return {};
}

// Every reason the overall status is degraded: the current account's
// registration as it is, another account's under that account's name.
QString degradedDetail(const AppModel &model)
{
    QStringList issues;
    if (const QString issue = syncIssue(currentSync(model)); !issue.isEmpty())
        issues << issue;
    const AccountRuntime *current = model.currentOrNull();
    for (const AccountRuntime *rt : model.runtimes()) {
        if (rt == current || !rt->hasCredentials())
            continue;
        if (const QString issue = syncIssue(rt->lineSync()); !issue.isEmpty())
            issues << QCoreApplication::translate("HeroCard", "「%1」：").arg(rt->account().name) + issue;
    }
    if (!model.modelAvailability().isAvailable())
        issues << model.modelAvailability().description();
    if (model.lastHealth() && !model.lastHealth()->ok)
        issues << QCoreApplication::translate("HeroCard", "外部健康檢查失敗");
    return issues.join(QStringLiteral("；"));
}

} // namespace

HeroCard::HeroInfo HeroCard::heroInfo(const AppModel &model)
{
    const OverallStatus status = overallStatusOf(model);
    const DynamicColor color = overallColor(status);
    auto tr = [](const char *text) { return QCoreApplication::translate("HeroCard", text); };
    switch (status) {
    case OverallStatus::NotConfigured:
        return {QStringLiteral("link.badge.plus"), tr("尚未連接 LINE"),
                tr("到「LINE 連線」貼上 Channel Secret 與 Access Token，就能開始使用。"), color};
    case OverallStatus::Stopped:
        return {QStringLiteral("pause.fill"), tr("服務已停止"), tr("按「啟動服務」開始接收並自動回覆 LINE 訊息。"),
                color};
    case OverallStatus::Starting:
        return {QStringLiteral("arrow.triangle.2.circlepath"), tr("正在啟動"), model.tunnelState().label(), color};
    case OverallStatus::Syncing:
        return {QStringLiteral("arrow.triangle.2.circlepath"), tr("正在同步 LINE Webhook"),
                tr("已取得公開網址，正在寫入 LINE 設定。"), color};
    case OverallStatus::Running:
        return {QStringLiteral("checkmark"), tr("一切正常"), tr("正在接收 LINE 訊息並由本機模型自動回覆。"), color};
    case OverallStatus::Degraded:
        return {QStringLiteral("exclamationmark"), tr("運作中，但有需要注意的地方"), degradedDetail(model), color};
    case OverallStatus::Error:
        return {QStringLiteral("xmark"), tr("連線發生問題"),
                model.tunnelState().kind() == TunnelState::Kind::Failed ? model.tunnelState().text()
                                                                         : tr("請查看下方日誌。"),
                color};
    }
    return {};
}

PipelineNode::NodeState HeroCard::serverState(const AppModel &model)
{
    if (model.serverRunning())
        return {true, QStringLiteral("127.0.0.1:") + QString::number(model.global().port), Theme::line()};
    if (model.isServiceRunning())
        return {false, QCoreApplication::translate("HeroCard", "啟動失敗"), namedColor(NamedColor::Red)};
    return {false, QCoreApplication::translate("HeroCard", "未啟動"), namedColor(NamedColor::Gray)};
}

PipelineNode::NodeState HeroCard::tunnelNodeState(const AppModel &model)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("HeroCard", text); };
    switch (model.tunnelState().kind()) {
    case TunnelState::Kind::Running:
        return {true, tr("已連線"), Theme::line()};
    case TunnelState::Kind::Starting:
        return {false, tr("啟動中"), namedColor(NamedColor::Yellow)};
    case TunnelState::Kind::Restarting:
        return {false, tr("重新連線中"), namedColor(NamedColor::Yellow)};
    case TunnelState::Kind::Failed:
        return {false, tr("失敗"), namedColor(NamedColor::Red)};
    case TunnelState::Kind::Stopped:
        break;
    }
    return {false, tr("未啟動"), namedColor(NamedColor::Gray)};
}

PipelineNode::NodeState HeroCard::lineNodeState(const AppModel &model)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("HeroCard", text); };
    const LineSyncState sync = currentSync(model);
    switch (sync.kind()) {
    case LineSyncState::Kind::Synced:
        if (sync.webhookActive())
            return {true, tr("已同步"), Theme::line()};
        return {false, tr("未啟用 Webhook"), namedColor(NamedColor::Orange)};
    case LineSyncState::Kind::Failed:
        return {false, tr("同步失敗"), namedColor(NamedColor::Red)};
    case LineSyncState::Kind::NotConfigured:
        return {false, tr("未設定憑證"), namedColor(NamedColor::Gray)};
    case LineSyncState::Kind::Idle:
        return {false, tr("等待中"), namedColor(NamedColor::Gray)};
    case LineSyncState::Kind::Syncing:
        break;
    }
    return {false, tr("同步中"), namedColor(NamedColor::Yellow)};
}

PipelineNode::NodeState HeroCard::modelNodeState(const AppModel &model)
{
    if (model.modelAvailability().isAvailable())
        return {true, QCoreApplication::translate("HeroCard", "可用"), Theme::line()};
    return {false, QCoreApplication::translate("HeroCard", "不可用"), namedColor(NamedColor::Red)};
}

HeroCard::Actions HeroCard::actions(const AppModel &model)
{
    if (!model.anyCredentials())
        return Actions::SetUp;
    if (!model.hasCredentials())
        return Actions::GoToSettings;
    if (model.isServiceRunning())
        return Actions::RestartAndStop;
    return Actions::Start;
}

HeroCard::HeroCard(AppModel &model, QWidget *parent)
    : Card(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("heroCard"));

    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(20, 20, 20, 20);
    topRow->setSpacing(16);
    auto *medallion = new Medallion(top);
    m_medallion = medallion;
    topRow->addWidget(medallion, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new TextLabel(QString(), 20, QFont::Bold);
    m_title->setObjectName(QStringLiteral("heroTitle"));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_detail = new TextLabel(QString(), 13, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_detail->setObjectName(QStringLiteral("heroDetail"));
    m_detail->setWordWrap(true);
    texts->addWidget(m_detail);
    m_lastRow = new QWidget(top);
    m_lastRow->setObjectName(QStringLiteral("lastMessageRow"));
    auto *lastLine = new QHBoxLayout(m_lastRow);
    lastLine->setContentsMargins(0, 0, 0, 0);
    lastLine->setSpacing(5);
    lastLine->addWidget(new IconView(QStringLiteral("tray.and.arrow.down"), 11, namedColor(NamedColor::SecondaryText)));
    m_lastText = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_lastText->setObjectName(QStringLiteral("lastMessage"));
    lastLine->addWidget(m_lastText);
    lastLine->addStretch();
    texts->addWidget(m_lastRow);
    topRow->addLayout(texts, 1);
    topRow->addSpacing(16);

    m_actionRow = new QHBoxLayout;
    m_actionRow->setSpacing(8);
    topRow->addLayout(m_actionRow);
    addRow(top);
    addRow(new CardDivider(0, this));

    auto *pipeline = new QWidget(this);
    pipeline->setObjectName(QStringLiteral("pipeline"));
    auto *pipeRow = new QHBoxLayout(pipeline);
    pipeRow->setContentsMargins(20, 18, 20, 18);
    pipeRow->setSpacing(0);
    const std::pair<const char *, QString> stages[] = {
        {"本機服務", QStringLiteral("desktopcomputer")},
        {"Cloudflare Tunnel", QStringLiteral("network")},
        {"LINE Webhook", QStringLiteral("message.fill")},
        {"本機模型", QStringLiteral("apple.intelligence")},
    };
    for (const auto &[title, icon] : stages) {
        if (!m_nodes.isEmpty()) {
            auto *connector = new PipelineConnector(false, pipeline);
            m_connectors << connector;
            pipeRow->addWidget(connector, 1, Qt::AlignVCenter);
        }
        auto *node = new PipelineNode(QCoreApplication::translate("HeroCard", title), icon, {}, pipeline);
        m_nodes << node;
        pipeRow->addWidget(node, 0, Qt::AlignVCenter);
    }
    addRow(pipeline);

    // The service's state, and of the accounts' data only their LINE sync and
    // credentials (whether any account has them).
    connect(&m_model, &AppModel::changed, this, [this] { refresh(); });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &, AccountRuntime::Aspects aspects) {
        if (aspects & (AccountRuntime::Aspect::Sync | AccountRuntime::Aspect::Credentials))
            refresh();
    });
    refresh();
}

void HeroCard::refresh()
{
    m_info = heroInfo(m_model);
    static_cast<Medallion *>(m_medallion)->show(m_info.symbol, m_info.color);
    m_title->setText(m_info.title);
    m_detail->setText(m_info.detail);
    m_detail->setVisible(!m_info.detail.isEmpty());
    m_lastRow->setVisible(m_model.isServiceRunning());
    m_lastText->setText(QCoreApplication::translate("HeroCard", "上次收到顧客訊息：")
                        + relativeDescription(m_model.lastInboundAt(), ViewClock::now()));

    const PipelineNode::NodeState states[] = {serverState(m_model), tunnelNodeState(m_model),
                                              lineNodeState(m_model), modelNodeState(m_model)};
    for (int i = 0; i < m_nodes.size(); ++i) {
        m_nodes[i]->setState(states[i]);
        if (i < m_connectors.size())
            m_connectors[i]->setOk(states[i].ok);
    }

    m_actions = actions(m_model);
    if (m_built != m_actions)
        rebuildActions(m_actions);
}

void HeroCard::rebuildActions(Actions actions)
{
    while (QLayoutItem *item = m_actionRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_built = actions;
    auto button = [this](const char *text, KitButton::Style style, const QString &symbol, const char *name) {
        auto *b = new KitButton(QCoreApplication::translate("HeroCard", text), style, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setControlSize(KitButton::Size::Large);
        if (!symbol.isEmpty())
            b->setSymbol(symbol);
        if (style == KitButton::Style::Prominent)
            b->setTint(Theme::line());
        m_actionRow->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    AppModel *model = &m_model;
    switch (actions) {
    case Actions::SetUp:
        // The way back to the first-run wizard for whoever left it with
        // "稍後再設定": nothing else on the screen leads there.
        connect(button("開啟設定精靈", KitButton::Style::Bordered, QStringLiteral("wand.and.stars"), "openSetupWizard"),
                &KitButton::clicked, this, [model] { model->setShowSetupWizard(true); });
        [[fallthrough]];
    case Actions::GoToSettings:
        connect(button("前往設定", KitButton::Style::Prominent, QString(), "goToSettings"), &KitButton::clicked, this,
                [model] { model->setSelectedPage(Page::Line); });
        break;
    case Actions::RestartAndStop:
        connect(button("重啟 Tunnel", KitButton::Style::Bordered, QStringLiteral("arrow.clockwise"), "restartTunnel"),
                &KitButton::clicked, this, [model] { model->restartTunnel(manualRestartReason); });
        connect(button("停止", KitButton::Style::Bordered, QStringLiteral("stop.fill"), "stopService"),
                &KitButton::clicked, this, [model] { model->stopService(); });
        break;
    case Actions::Start:
        connect(button("啟動服務", KitButton::Style::Prominent, QStringLiteral("play.fill"), "startService"),
                &KitButton::clicked, this, [model] { model->startService(); });
        break;
    }
}

} // namespace OstrelApp
