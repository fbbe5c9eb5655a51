#include "app/pages/Line/NotificationsCard.h"

#include "app/model/AppModel.h"
#include "app/pages/SettingsEdit.h"
#include "app/ui/Card.h"
#include "app/ui/CardDivider.h"
#include "app/ui/FilledPanel.h"
#include "app/ui/FormRow.h"
#include "app/ui/HourPicker.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/KitPaint.h"
#include "app/ui/MinutesStepper.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Stepper.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>

namespace OstrelApp {

using Ostrel::AlertSettings;
using Ostrel::AppSettings;

namespace {

const QString sentText = QStringLiteral("已送出");

QWidget *line(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget *w : widgets)
        row->addWidget(w, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return box;
}

Switch *makeSwitch(const char *name)
{
    auto *toggle = new Switch;
    toggle->setObjectName(QString::fromLatin1(name));
    return toggle;
}

} // namespace

NotificationsCard::NotificationsCard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("notificationsCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    makeDigestCard();
    makeAlertsCard();
    column->addWidget(m_digestCard);
    column->addWidget(m_alertsCard);

    // The preview reads the database afresh on every change of what it shows:
    // the current account's settings, name, today's counters, quota, pending
    // bookings and quotes, open gaps, hand-offs and customers awaiting a reply
    // (whose notes can block them), and nothing of another account.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        if (id == m_model.currentId()
            && (aspects
                & (AccountRuntime::Aspect::Settings | AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Stats
                   | AccountRuntime::Aspect::Quota | AccountRuntime::Aspect::Bookings | AccountRuntime::Aspect::Quotes
                   | AccountRuntime::Aspect::Gaps | AccountRuntime::Aspect::Conversations
                   | AccountRuntime::Aspect::Customers)))
            refresh();
    });
    refresh();
}

void NotificationsCard::makeDigestCard()
{
    m_digestCard = new Card(Card::Header{tr("每日摘要"), tr("每天固定時間把當天用量與待回覆清單推播給通知對象"),
                                         QStringLiteral("sun.horizon.fill"), namedColor(NamedColor::Orange)});
    m_digestCard->setObjectName(QStringLiteral("digestCard"));
    m_digestOn = makeSwitch("digestSwitch");
    m_digestCard->setAccessory(m_digestOn);

    m_hour = new HourPicker;
    m_hour->setObjectName(QStringLiteral("digestHour"));
    m_minute = new QComboBox;
    m_minute->setObjectName(QStringLiteral("digestMinute"));
    m_minute->setFont(KitFont::font(13));
    m_minute->setFixedWidth(70);
    for (const int minute : digestMinutes)
        m_minute->addItem(QString::asprintf(":%02d", minute), minute);
    m_lastSent = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_lastSent->setObjectName(QStringLiteral("digestLastSent"));
    m_digestCard->addRow(
        new FormRow(tr("傳送時間"), std::nullopt, FormRow::Alignment::Center, line({m_hour, m_minute, m_lastSent}, 6)));
    m_digestCard->addRow(new CardDivider(18));

    auto *previewColumn = new QWidget;
    previewColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *previewLayout = new QVBoxLayout(previewColumn);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(8);
    auto *surface = new FilledPanel(Theme::field(), 8);
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(10, 10, 10, 10);
    m_preview = new TextLabel;
    m_preview->setObjectName(QStringLiteral("digestPreview"));
    m_preview->setFont(KitFont::monospaced(12));
    m_preview->setWordWrap(true);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    surfaceLayout->addWidget(m_preview);
    previewLayout->addWidget(surface);
    m_send = new KitButton(tr("立即傳送一次"), KitButton::Style::Bordered);
    m_send->setObjectName(QStringLiteral("digestSend"));
    m_result = new TextLabel(QString(), 12);
    m_result->setObjectName(QStringLiteral("digestResult"));
    m_result->setWordWrap(true);
    auto *sendRow = new QHBoxLayout;
    sendRow->setSpacing(10);
    sendRow->addWidget(m_send, 0, Qt::AlignLeft | Qt::AlignVCenter);
    sendRow->addWidget(m_result, 1, Qt::AlignVCenter);
    previewLayout->addLayout(sendRow);
    m_digestCard->addRow(new FormRow(tr("預覽"), tr("以目前資料產生"), FormRow::Alignment::Top, previewColumn));

    connect(m_digestOn, &Switch::clicked, this, [this](bool on) {
        SettingsEdit::edit(m_model, [on](AppSettings &s) { s.digest.enabled = on; });
    });
    connect(m_hour, &HourPicker::hourEdited, this, [this](int hour) {
        SettingsEdit::edit(m_model, [hour](AppSettings &s) { s.digest.hour = hour; });
    });
    connect(m_minute, &QComboBox::activated, this, [this](int index) {
        const int minute = m_minute->itemData(index).toInt();
        SettingsEdit::edit(m_model, [minute](AppSettings &s) { s.digest.minute = minute; });
    });
    connect(m_send, &KitButton::clicked, this, &NotificationsCard::sendNow);
}

void NotificationsCard::makeAlertsCard()
{
    m_alertsCard = new Card(Card::Header{tr("異常通知"), QString(), QStringLiteral("exclamationmark.bubble.fill"),
                                         namedColor(NamedColor::Red)});
    m_alertsCard->setObjectName(QStringLiteral("alertsCard"));
    m_alertsOn = makeSwitch("alertsSwitch");
    m_alertsCard->setAccessory(m_alertsOn);
    m_tunnel = makeSwitch("alertTunnel");
    m_modelSwitch = makeSwitch("alertModel");
    m_webhook = makeSwitch("alertWebhook");
    m_quota = makeSwitch("alertQuota");
    m_percent = new Stepper(50, 95, 5);
    m_percent->setObjectName(QStringLiteral("alertQuotaPercent"));
    m_percent->setFormatter([](double v) -> QString { return QString::number(int(std::lround(v))) + u'%'; });
    m_cooldown = new MinutesStepper(10, 240, 10);
    m_cooldown->setObjectName(QStringLiteral("alertCooldown"));

    m_alertsCard->addRow(new FormRow(tr("Tunnel 斷線／恢復"), std::nullopt, FormRow::Alignment::Center, m_tunnel));
    m_alertsCard->addRow(new CardDivider(18));
    m_alertsCard->addRow(new FormRow(tr("本機模型不可用"), std::nullopt, FormRow::Alignment::Center, m_modelSwitch));
    m_alertsCard->addRow(new CardDivider(18));
    m_alertsCard->addRow(new FormRow(tr("Webhook 同步失敗"), std::nullopt, FormRow::Alignment::Center, m_webhook));
    m_alertsCard->addRow(new CardDivider(18));
    m_alertsCard->addRow(new FormRow(tr("訊息額度"), tr("用到指定比例與用完時各提醒一次"), FormRow::Alignment::Center,
                                     line({m_quota, m_percent}, 10)));
    m_alertsCard->addRow(new CardDivider(18));
    m_alertsCard->addRow(new FormRow(tr("冷卻時間"), std::nullopt, FormRow::Alignment::Center, m_cooldown));

    auto bind = [this](Switch *toggle, bool AlertSettings::*field) {
        connect(toggle, &Switch::clicked, this, [this, field](bool on) {
            SettingsEdit::edit(m_model, [&](AppSettings &s) { s.alerts.*field = on; });
        });
    };
    bind(m_alertsOn, &AlertSettings::enabled);
    bind(m_tunnel, &AlertSettings::tunnelDown);
    bind(m_modelSwitch, &AlertSettings::modelUnavailable);
    bind(m_webhook, &AlertSettings::webhookFailed);
    bind(m_quota, &AlertSettings::quota);
    connect(m_percent, &Stepper::valueChanged, this, [this](double v) {
        const int percent = int(std::lround(v));
        if (percent == m_model.settings().alerts.quotaWarnPercent)
            return;
        SettingsEdit::edit(m_model, [percent](AppSettings &s) { s.alerts.quotaWarnPercent = percent; });
    });
    connect(m_cooldown, &MinutesStepper::valueEdited, this, [this](int minutes) {
        SettingsEdit::edit(m_model, [minutes](AppSettings &s) { s.alerts.cooldownMinutes = minutes; });
    });
}

void NotificationsCard::sendNow()
{
    if (!m_send->isEnabled() || m_sending || !m_model.currentOrNull())
        return;
    m_sending = true;
    refresh();
    // The automatic send's day is left alone: this one goes by hand.
    QCoro::connect(m_model.sendDigest(&m_model.current(), false), this, [this](const std::optional<QString> &failure) {
        m_sending = false;
        m_digestResult = failure.value_or(sentText);
        refresh();
    });
}

void NotificationsCard::readPreview()
{
    // The preview belongs to the account it was read for: another account's
    // figures are taken away at once, and an answer that a newer reading or a
    // switch overtook is dropped.
    const QString accountId = m_model.current().accountId();
    if (accountId != m_previewAccount) {
        m_previewAccount = accountId;
        m_preview->clear();
    }
    const quint64 generation = ++m_previewGeneration;
    m_readingPreview = true;
    QPointer<NotificationsCard> self(this);
    QCoro::connect(m_model.digestText(accountId, Ostrel::UsagePeriod::Today), this,
                   [self, generation, accountId](const std::optional<QString> &text) {
                       if (!self)
                           return;
                       ++self->m_previewAnswers;
                       if (generation != self->m_previewGeneration)
                           return;
                       self->m_readingPreview = false;
                       if (text && accountId == self->m_previewAccount)
                           self->m_preview->setText(*text);
                   });
}

void NotificationsCard::refresh()
{
    if (!m_model.currentOrNull())
        return;
    const AppSettings &settings = m_model.settings();
    m_digestOn->setChecked(settings.digest.enabled);
    m_hour->setHour(settings.digest.hour);
    m_minute->setCurrentIndex(m_minute->findData(settings.digest.minute));
    m_lastSent->setVisible(!settings.digest.lastSentDay.isEmpty());
    m_lastSent->setText(tr("上次 ") + settings.digest.lastSentDay);
    readPreview();

    m_send->setText(m_sending ? tr("傳送中…") : tr("立即傳送一次"));
    m_send->setEnabled(!m_sending && !AppSettings::parseUserIds(settings.handoffNotifyUserIds).isEmpty());
    m_result->setVisible(m_digestResult.has_value());
    m_result->setText(m_digestResult.value_or(QString()));
    m_result->setColor(m_digestResult == sentText ? Theme::line() : namedColor(NamedColor::Red));

    const AlertSettings &alerts = settings.alerts;
    m_alertsCard->subtitleLabel()->setText(tr("發生問題時用 LINE 推播給通知對象，同一種問題每 ")
                                           + QString::number(alerts.cooldownMinutes) + tr(" 分鐘最多一次"));
    m_alertsOn->setChecked(alerts.enabled);
    m_tunnel->setChecked(alerts.tunnelDown);
    m_modelSwitch->setChecked(alerts.modelUnavailable);
    m_webhook->setChecked(alerts.webhookFailed);
    m_quota->setChecked(alerts.quota);
    {
        const QSignalBlocker blocker(m_percent);
        m_percent->setValue(alerts.quotaWarnPercent);
    }
    m_cooldown->setValue(alerts.cooldownMinutes);
}

} // namespace OstrelApp
