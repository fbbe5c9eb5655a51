#include "app/tray/MenuBarPanel.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/model/Page.h"
#include "app/tray/MenuAccountRow.h"
#include "app/tray/OverallStatusText.h"
#include "app/tray/TrayController.h"
#include "app/ui/ViewClock.h"
#include "app/ui/AppIconView.h"
#include "app/ui/AppLinks.h"
#include "app/ui/Avatar.h"
#include "app/ui/Callout.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/RelativeDescription.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/UnsavedChanges.h"
#include "app/window/WindowKit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

// The hairline between header, body and footer, painted by the panel.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setFrameShape(QFrame::NoFrame);
    line->setObjectName(QStringLiteral("panelDivider"));
    return line;
}

void clear(QVBoxLayout *layout, int keep)
{
    while (layout->count() > keep) {
        QLayoutItem *item = layout->takeAt(keep);
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

MenuBarPanel::MenuBarPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("menuBarPanel"));
    setWindowTitle(QStringLiteral("Vorsk"));
    setFixedWidth(panelWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());
    stack->addWidget(divider(this));

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);

    m_keychain = new Callout(tr("正在讀取鑰匙圈中的 LINE 憑證。若出現授權對話框，請按「永遠允許」。"),
                             QStringLiteral("key.fill"), namedColor(NamedColor::Orange), body);
    m_keychain->setObjectName(QStringLiteral("keychainNotice"));
    column->addWidget(m_keychain);

    auto *statusList = new QWidget(body);
    auto *statusRows = new QVBoxLayout(statusList);
    statusRows->setContentsMargins(0, 0, 0, 0);
    statusRows->setSpacing(8);
    statusRows->addWidget(makeStatusRow(QStringLiteral("network"), QStringLiteral("Tunnel")));
    statusRows->addWidget(makeStatusRow(QStringLiteral("message.fill"), QStringLiteral("LINE")));
    statusRows->addWidget(makeStatusRow(QStringLiteral("apple.intelligence"), tr("模型")));
    m_lastInboundRow = makeStatusRow(QStringLiteral("tray.and.arrow.down"), tr("上次來訊"));
    statusRows->addWidget(m_lastInboundRow);
    column->addWidget(statusList);

    auto *stats = new QWidget(body);
    auto *tiles = new QHBoxLayout(stats);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(8);
    tiles->addWidget(makeStat(tr("收到")), 1);
    tiles->addWidget(makeStat(tr("回覆")), 1);
    tiles->addWidget(makeStat(tr("轉人工")), 1);
    column->addWidget(stats);

    m_accounts = new QWidget(body);
    m_accounts->setObjectName(QStringLiteral("accountsSection"));
    m_accountRows = new QVBoxLayout(m_accounts);
    m_accountRows->setContentsMargins(0, 0, 0, 0);
    m_accountRows->setSpacing(6);
    m_accountRows->addWidget(new TextLabel(tr("官方帳號"), 11, QFont::DemiBold, namedColor(NamedColor::SecondaryText)));
    column->addWidget(m_accounts);

    m_handoffs = new QWidget(body);
    m_handoffs->setObjectName(QStringLiteral("handoffSection"));
    m_handoffRows = new QVBoxLayout(m_handoffs);
    m_handoffRows->setContentsMargins(0, 0, 0, 0);
    m_handoffRows->setSpacing(6);
    auto *handoffTitle = new QHBoxLayout;
    handoffTitle->addWidget(new TextLabel(tr("待處理轉人工"), 11, QFont::DemiBold, namedColor(NamedColor::Orange)));
    handoffTitle->addStretch(1);
    m_handoffTotal = new TextLabel(QString(), 10.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_handoffTotal->setObjectName(QStringLiteral("handoffTotal"));
    handoffTitle->addWidget(m_handoffTotal);
    m_handoffRows->addLayout(handoffTitle);
    column->addWidget(m_handoffs);

    m_awaiting = new QWidget(body);
    m_awaiting->setObjectName(QStringLiteral("awaitingSection"));
    m_awaitingRows = new QVBoxLayout(m_awaiting);
    m_awaitingRows->setContentsMargins(0, 0, 0, 0);
    m_awaitingRows->setSpacing(6);
    m_awaitingRows->addWidget(new TextLabel(tr("等待回覆"), 11, QFont::DemiBold, namedColor(NamedColor::SecondaryText)));
    column->addWidget(m_awaiting);

    // Keep-awake.
    auto *keepAwake = new QWidget;
    auto *keepRow = new QHBoxLayout(keepAwake);
    keepRow->setContentsMargins(0, 0, 0, 0);
    keepRow->setSpacing(10);
    m_cup = new IconView(QStringLiteral("cup.and.saucer.fill"), 13, namedColor(NamedColor::SecondaryText));
    m_cup->setObjectName(QStringLiteral("keepAwakeIcon"));
    m_cup->setFixedWidth(18);
    keepRow->addWidget(m_cup);
    auto *keepTexts = new QVBoxLayout;
    keepTexts->setSpacing(1);
    keepTexts->addWidget(new TextLabel(tr("保持喚醒"), 13, QFont::Medium));
    m_keepAwakeCaption = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_keepAwakeCaption->setObjectName(QStringLiteral("keepAwakeCaption"));
    keepTexts->addWidget(m_keepAwakeCaption);
    keepRow->addLayout(keepTexts, 1);
    auto *durations = new KitButton(QString(), KitButton::Style::Borderless);
    durations->setObjectName(QStringLiteral("keepAwakeDurations"));
    durations->setSymbol(QStringLiteral("clock"));
    durations->setToolTip(tr("持續時間與螢幕"));
    m_keepAwakeMenu = new QMenu(this);
    m_keepAwakeMenu->setObjectName(QStringLiteral("keepAwakeMenu"));
    const std::pair<QString, std::optional<double>> choices[] = {
        {tr("無限期"), std::nullopt}, {tr("1 小時"), 3600.0}, {tr("4 小時"), 14400.0}, {tr("8 小時"), 28800.0}};
    for (const auto &[label, duration] : choices) {
        QAction *choice = m_keepAwakeMenu->addAction(label);
        connect(choice, &QAction::triggered, this, [this, duration] { m_model.setKeepAwake(true, duration); });
    }
    m_keepAwakeMenu->addSeparator();
    m_keepDisplay = m_keepAwakeMenu->addAction(tr("螢幕也保持開啟"));
    m_keepDisplay->setCheckable(true);
    connect(m_keepDisplay, &QAction::triggered, this, [this](bool on) { m_model.setKeepDisplayAwake(on); });
    connect(durations, &KitButton::clicked, this, [this, durations] {
        m_keepAwakeMenu->popup(durations->mapToGlobal(durations->rect().bottomLeft()));
    });
    keepRow->addWidget(durations);
    m_keepAwake = new Switch;
    m_keepAwake->setObjectName(QStringLiteral("keepAwakeSwitch"));
    connect(m_keepAwake, &Switch::clicked, this, [this](bool on) { m_model.setKeepAwake(on); });
    keepRow->addWidget(m_keepAwake);
    column->addWidget(makeSwitchRow(keepAwake));

    // Automatic replies of the current account.
    auto *autoReply = new QWidget;
    auto *replyRow = new QHBoxLayout(autoReply);
    replyRow->setContentsMargins(0, 0, 0, 0);
    auto *replyTexts = new QVBoxLayout;
    replyTexts->setSpacing(1);
    replyTexts->addWidget(new TextLabel(tr("AI 自動回覆"), 13, QFont::Medium));
    m_autoReplyCaption = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_autoReplyCaption->setObjectName(QStringLiteral("autoReplyCaption"));
    replyTexts->addWidget(m_autoReplyCaption);
    replyRow->addLayout(replyTexts, 1);
    m_autoReply = new Switch;
    m_autoReply->setObjectName(QStringLiteral("autoReplySwitch"));
    connect(m_autoReply, &Switch::clicked, this, [this](bool on) { m_model.setAutoReply(on); });
    replyRow->addWidget(m_autoReply);
    column->addWidget(makeSwitchRow(autoReply));

    stack->addWidget(body);
    stack->addWidget(divider(this));
    stack->addWidget(makeFooter());

    // The overall status, the keyring's wait, the last message, keep-awake (and
    // the display switch of the global settings) and the service; of the
    // accounts' data the current account's bot, LINE sync and auto-reply, and
    // of every account today's figures (the totals), the customers handed off
    // or awaiting a reply (with their names, and notes that can block them) and
    // its part of the overall status. Each account's own line hears its account.
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects
            & (overallStatusModelAspects | AppModel::Aspect::Setup | AppModel::Aspect::Inbound
               | AppModel::Aspect::KeepAwake | AppModel::Aspect::Global))
            follow();
    });
    connect(&model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        const AccountRuntime::Aspects every = overallStatusAccountAspects | AccountRuntime::Aspect::Stats
                                              | AccountRuntime::Aspect::Conversations
                                              | AccountRuntime::Aspect::Customers;
        const AccountRuntime::Aspects current =
            AccountRuntime::Aspect::BotInfo | AccountRuntime::Aspect::Sync | AccountRuntime::Aspect::Settings;
        if ((aspects & every) || (id == m_model.currentId() && (aspects & current)))
            follow();
    });
    follow();
}

QWidget *MenuBarPanel::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->addWidget(new AppIconView(32), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *name = new ElidedLabel(QStringLiteral("Vorsk"), 14, QFont::DemiBold);
    name->setElideMode(Qt::ElideRight);
    texts->addWidget(name);
    m_subtitle = new ElidedLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_subtitle->setElideMode(Qt::ElideRight);
    m_subtitle->setObjectName(QStringLiteral("panelSubtitle"));
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_pill = new StatusPill(QString(), overallStatusTint(OverallStatus::NotConfigured), true, header);
    m_pill->setObjectName(QStringLiteral("statusPill"));
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    return header;
}

QWidget *MenuBarPanel::makeStatusRow(const QString &symbol, const QString &title)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new IconView(symbol, 11, namedColor(NamedColor::SecondaryText));
    icon->setFixedWidth(16);
    row->addWidget(icon);
    row->addWidget(new TextLabel(title, 12.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    row->addStretch(1);
    auto *value = new TextLabel(QString(), 12.5, QFont::Medium);
    value->setObjectName(QStringLiteral("statusValue"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One line: a long failure text is cut rather than wrapped.
    value->setWordWrap(false);
    value->setMaximumWidth(220);
    row->addWidget(value);
    m_statusValues.insert(title, value);
    return line;
}

QWidget *MenuBarPanel::makeStat(const QString &title)
{
    auto *tile = new FilledPanel(DynamicColor(), 9);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(2);
    auto *figure = new TextLabel(QStringLiteral("0"), 19, QFont::DemiBold);
    figure->setAlignment(Qt::AlignCenter);
    figure->setObjectName(QStringLiteral("total"));
    column->addWidget(figure);
    auto *caption = new TextLabel(title, 10.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    m_totals.insert(title, figure);
    return tile;
}

QWidget *MenuBarPanel::makeSwitchRow(QWidget *content)
{
    auto *panel = new FilledPanel(Theme::field(), 10);
    auto *padding = new QHBoxLayout(panel);
    padding->setContentsMargins(12, 12, 12, 12);
    padding->addWidget(content);
    return panel;
}

QWidget *MenuBarPanel::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    m_openWindow = new KitButton(tr("開啟主視窗"), KitButton::Style::Prominent);
    m_openWindow->setObjectName(QStringLiteral("openWindowButton"));
    m_openWindow->setSymbol(QStringLiteral("macwindow"));
    m_openWindow->setTint(Theme::line());
    m_openWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_openWindow, &KitButton::clicked, this, &MenuBarPanel::windowRequested);
    row->addWidget(m_openWindow);
    m_service = new KitButton(QString(), KitButton::Style::Bordered);
    m_service->setObjectName(QStringLiteral("serviceButton"));
    connect(m_service, &KitButton::clicked, this, [this] {
        if (m_model.isServiceRunning())
            m_model.stopService();
        else
            m_model.startService();
    });
    row->addWidget(m_service);
    row->addStretch(1);
    auto *heart = new KitButton(QString(), KitButton::Style::Borderless);
    heart->setObjectName(QStringLiteral("supportButton"));
    heart->setSymbol(QStringLiteral("heart.fill"));
    heart->setLabelColor(namedColor(NamedColor::Pink));
    heart->setToolTip(tr("喜歡Vorsk？到 YouTube 頻道支持開發者"));
    connect(heart, &KitButton::clicked, this, [] { AppLinks::open(AppLinks::youtube()); });
    row->addWidget(heart);
    m_quit = new KitButton(QString(), KitButton::Style::Borderless);
    m_quit->setObjectName(QStringLiteral("quitButton"));
    m_quit->setSymbol(QStringLiteral("power"));
    m_quit->setToolTip(tr("結束Vorsk"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(m_quit, &KitButton::clicked, this, &MenuBarPanel::quitRequested);
    row->addWidget(m_quit);
    return footer;
}

TextLabel *MenuBarPanel::statusValue(const QString &title) const
{
    return m_statusValues.value(title);
}

bool MenuBarPanel::hasLastInboundRow() const
{
    return !m_lastInboundRow->isHidden();
}

TextLabel *MenuBarPanel::total(const QString &title) const
{
    return m_totals.value(title);
}

QList<MenuAccountRow *> MenuBarPanel::accountRows() const
{
    return m_accounts->findChildren<MenuAccountRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<RowButton *> MenuBarPanel::customerRows(QWidget *section) const
{
    QList<RowButton *> rows;
    for (RowButton *row : section->findChildren<RowButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!row->isHidden())
            rows.append(row);
    }
    return rows;
}

RowButton *MenuBarPanel::makeCustomerRow(const QString &accountId, const QString &userId, const QString &name,
                                         const QString &line)
{
    auto *row = new RowButton(6, 0, 0);
    row->setObjectName(QStringLiteral("customer-") + accountId + u'/' + userId);
    row->row()->setContentsMargins(0, 0, 0, 0);
    row->row()->setSpacing(8);
    row->addPart(new Avatar(name, 24));
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *nameLabel = new ElidedLabel(name, 12, QFont::Medium);
    nameLabel->setElideMode(Qt::ElideRight);
    column->addWidget(nameLabel);
    auto *detail = new ElidedLabel(line, 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    detail->setElideMode(Qt::ElideRight);
    column->addWidget(detail);
    row->addPart(texts, 1);
    row->addPart(new IconView(QStringLiteral("chevron.right"), 10, namedColor(NamedColor::TertiaryText)));
    connect(row, &RowButton::clicked, this,
            [this, accountId, userId] { openConversation(accountId, userId); });
    return row;
}

void MenuBarPanel::openConversation(const QString &accountId, const QString &userId)
{
    // The account first: switching it clears the customer.
    UnsavedChanges::switchAccount(m_model, accountId, nullptr, this, [this, userId] {
        m_model.setSelectedPage(Page::Chat);
        m_model.setSelectedChatUser(userId);
        Q_EMIT windowRequested();
    });
}

void MenuBarPanel::follow()
{
    const OverallStatus status = overallStatusOf(m_model);
    m_pill->setText(overallStatusText(status));
    m_pill->setColor(overallStatusTint(status));
    const qsizetype accounts = m_model.runtimes().size();
    AccountRuntime *current = m_model.currentOrNull();
    if (accounts >= 2)
        m_subtitle->setText(QString::number(accounts) + tr(" 個官方帳號・今日合計"));
    else if (current && current->botInfo())
        m_subtitle->setText(current->botInfo()->displayName);
    else
        m_subtitle->setText(tr("LINE 官方帳號 AI 客服"));

    m_keychain->setVisible(m_model.credentialsLoading());

    const Ostrel::TunnelState &tunnel = m_model.tunnelState();
    TextLabel *tunnelValue = m_statusValues.value(QStringLiteral("Tunnel"));
    tunnelValue->setText(tunnel.label());
    tunnelValue->setColor(tunnel.isRunning() ? Theme::line() : namedColor(NamedColor::SecondaryText));
    TextLabel *lineValue = m_statusValues.value(QStringLiteral("LINE"));
    if (current) {
        const LineSyncState &sync = current->lineSync();
        lineValue->setText(sync.label());
        switch (sync.kind()) {
        case LineSyncState::Kind::Synced:
            lineValue->setColor(sync.webhookActive() ? Theme::line() : namedColor(NamedColor::Orange));
            break;
        case LineSyncState::Kind::Failed:
            lineValue->setColor(namedColor(NamedColor::Red));
            break;
        case LineSyncState::Kind::NotConfigured:
        case LineSyncState::Kind::Idle:
        case LineSyncState::Kind::Syncing:
            lineValue->setColor(namedColor(NamedColor::SecondaryText));
            break;
        }
    }
    const bool modelAvailable = m_model.modelAvailability().isAvailable();
    TextLabel *modelValue = m_statusValues.value(tr("模型"));
    modelValue->setText(modelAvailable ? tr("可用") : tr("不可用"));
    modelValue->setColor(modelAvailable ? Theme::line() : namedColor(NamedColor::Red));
    m_lastInboundRow->setVisible(m_model.isServiceRunning());
    TextLabel *inboundValue = m_statusValues.value(tr("上次來訊"));
    inboundValue->setText(relativeDescription(m_model.lastInboundAt(), ViewClock::now()));
    inboundValue->setColor(namedColor(NamedColor::SecondaryText));

    qint64 received = 0;
    qint64 replied = 0;
    qint64 handoffs = 0;
    for (const AccountRuntime *rt : m_model.runtimes()) {
        received += rt->stats().received;
        replied += rt->stats().replied;
        handoffs += rt->stats().handoffs;
    }
    const std::tuple<QString, qint64, DynamicColor> totals[] = {
        {tr("收到"), received, namedColor(NamedColor::Blue)},
        {tr("回覆"), replied, Theme::line()},
        {tr("轉人工"), handoffs, namedColor(NamedColor::Orange)},
    };
    for (const auto &[title, value, colour] : totals) {
        TextLabel *figure = m_totals.value(title);
        figure->setText(QString::number(value));
        figure->setColor(colour);
        static_cast<FilledPanel *>(figure->parentWidget())->setFill(colour.withOpacity(0.08));
    }

    rebuildAccounts();
    rebuildCustomers();

    const bool awake = m_model.keepAwakeActive();
    m_cup->setColor(awake ? Theme::line() : namedColor(NamedColor::SecondaryText));
    m_keepAwakeCaption->setText(awake ? m_model.keepAwakeLabel() : tr("電腦會依系統設定睡眠"));
    m_keepAwake->setChecked(awake);
    m_keepDisplay->setChecked(m_model.global().keepDisplayAwake);

    const bool autoReply = current && current->settings().autoReplyEnabled;
    m_autoReply->setChecked(autoReply);
    m_autoReplyCaption->setText(autoReply ? tr("收到訊息會自動回覆") : tr("已暫停，訊息只記錄不回覆"));

    if (m_model.isServiceRunning()) {
        m_service->setSymbol(QStringLiteral("stop.fill"));
        m_service->setToolTip(tr("停止服務"));
        m_service->setEnabled(true);
    } else {
        m_service->setSymbol(QStringLiteral("play.fill"));
        m_service->setToolTip(tr("啟動服務"));
        m_service->setEnabled(m_model.hasCredentials());
    }
}

void MenuBarPanel::rebuildAccounts()
{
    QStringList ids;
    if (m_model.runtimes().size() >= 2) {
        for (const AccountRuntime *rt : m_model.runtimes())
            ids.append(rt->accountId());
    }
    m_accounts->setVisible(!ids.isEmpty());
    if (ids == m_shownAccounts)
        return;
    m_shownAccounts = ids;
    clear(m_accountRows, 1);
    for (const QString &id : ids) {
        AccountRuntime *rt = m_model.runtime(id);
        auto *row = new MenuAccountRow(m_model, *rt, [this, id] {
            UnsavedChanges::switchAccount(m_model, id, nullptr, this, [this] {
                m_model.setSelectedPage(Page::Overview);
                Q_EMIT windowRequested();
            });
        }, m_accounts);
        m_accountRows->addWidget(row);
    }
}

void MenuBarPanel::rebuildCustomers()
{
    const QDateTime now = ViewClock::now();
    struct Row
    {
        QString accountId;
        QString userId;
        QString name;
        QString line;
    };
    QList<Row> handoffRows;
    QSet<QString> handedOff;
    const auto requests = m_model.allHandoffRequests();
    for (const auto &[accountId, request] : requests) {
        handedOff.insert(accountId + u'/' + request.userId);
        if (handoffRows.size() >= listedCustomers)
            continue;
        const AccountRuntime *rt = m_model.runtime(accountId);
        if (!rt)
            rt = m_model.currentOrNull();
        QString name = rt ? rt->displayNames().value(request.userId) : QString();
        if (name.isEmpty())
            name = tr("顧客 …") + request.userId.right(6);
        handoffRows.append({accountId, request.userId, name,
                            request.reasonLabel() + QStringLiteral("・") + relativeDescription(request.createdAt, now)});
    }
    QList<Row> awaitingRows;
    for (const AccountRuntime::ConversationSummary &summary : m_model.allConversationSummaries()) {
        if (awaitingRows.size() >= listedCustomers)
            break;
        if (summary.awaitingReply && !handedOff.contains(summary.id()))
            awaitingRows.append({summary.accountId, summary.userId, summary.name, summary.lastText});
    }
    const qsizetype totalOpen = m_model.totalOpenHandoffs();

    QStringList signature;
    for (const Row &row : handoffRows)
        signature << QStringLiteral("h") << row.accountId << row.userId << row.name << row.line;
    for (const Row &row : awaitingRows)
        signature << QStringLiteral("a") << row.accountId << row.userId << row.name << row.line;
    signature << QString::number(totalOpen);
    m_handoffs->setVisible(!handoffRows.isEmpty());
    m_awaiting->setVisible(!awaitingRows.isEmpty());
    m_handoffTotal->setVisible(handoffRows.size() < totalOpen);
    m_handoffTotal->setText(tr("共 ") + QString::number(totalOpen) + tr(" 位"));
    if (signature == m_shownCustomers)
        return;
    m_shownCustomers = signature;
    clear(m_handoffRows, 1);
    clear(m_awaitingRows, 1);
    for (const Row &row : handoffRows) {
        RowButton *button = makeCustomerRow(row.accountId, row.userId, row.name, row.line);
        button->setParent(m_handoffs);
        m_handoffRows->addWidget(button);
    }
    for (const Row &row : awaitingRows) {
        RowButton *button = makeCustomerRow(row.accountId, row.userId, row.name, row.line);
        button->setParent(m_awaiting);
        m_awaitingRows->addWidget(button);
    }
}

void MenuBarPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The last message's and the hand-offs' ages ("3 分鐘前") move with the
    // clock, not with a change: an opened panel shows them as of now.
    follow();
}

void MenuBarPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::card().resolve());
    for (auto *line : findChildren<QFrame *>(QStringLiteral("panelDivider"), Qt::FindDirectChildrenOnly))
        painter.fillRect(line->geometry(), Theme::separator().resolve());
}

} // namespace OstrelApp
