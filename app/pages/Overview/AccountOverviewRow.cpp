#include "app/pages/Overview/AccountOverviewRow.h"

#include "app/model/AccountPalette.h"
#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/window/AccountAvatar.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/UnsavedChanges.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

QString AccountOverviewRow::syncLabel(const LineSyncState &sync)
{
    switch (sync.kind()) {
    case LineSyncState::Kind::Synced:
        return sync.webhookActive() ? tr("已連線") : tr("未啟用");
    case LineSyncState::Kind::Failed:
        return tr("失敗");
    case LineSyncState::Kind::NotConfigured:
        return tr("未設定");
    case LineSyncState::Kind::Idle:
        return tr("等待中");
    case LineSyncState::Kind::Syncing:
        break;
    }
    return tr("同步中");
}

DynamicColor AccountOverviewRow::syncColor(const LineSyncState &sync)
{
    switch (sync.kind()) {
    case LineSyncState::Kind::Synced:
        return sync.webhookActive() ? Theme::line() : namedColor(NamedColor::Orange);
    case LineSyncState::Kind::Failed:
        return namedColor(NamedColor::Red);
    case LineSyncState::Kind::NotConfigured:
    case LineSyncState::Kind::Idle:
        return namedColor(NamedColor::Gray);
    case LineSyncState::Kind::Syncing:
        break;
    }
    return namedColor(NamedColor::Yellow);
}

AccountOverviewRow::AccountOverviewRow(AppModel &model, AccountRuntime &rt, bool selected, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_rt(&rt)
    , m_selected(selected)
{
    setObjectName(QStringLiteral("accountOverviewRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 11, 18, 11);
    row->setSpacing(12);
    row->addWidget(new AccountAvatar(rt, 32, this));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    // A long name is cut; the pills beside it keep their whole text.
    m_name = new ElidedLabel(QString(), 13, QFont::DemiBold);
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setElideMode(Qt::ElideRight);
    nameLine->addWidget(m_name);
    if (selected) {
        m_currentPill = new StatusPill(tr("目前"), AccountPalette::color(rt.account().colorIndex), false, this);
        m_currentPill->setObjectName(QStringLiteral("currentPill"));
        m_currentPill->setMinimumSize(m_currentPill->sizeHint());
        nameLine->addWidget(m_currentPill);
    }
    nameLine->addStretch(1);
    texts->addLayout(nameLine);
    m_basicId = new TextLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_basicId->setObjectName(QStringLiteral("basicId"));
    texts->addWidget(m_basicId);
    row->addLayout(texts, 1);

    auto *counters = new QHBoxLayout;
    counters->setSpacing(14);
    for (const char *label : {"收到", "回覆", "轉人工"}) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        auto *value = new TextLabel(QString(), 14, QFont::DemiBold);
        value->setAlignment(Qt::AlignHCenter);
        value->setMinimumWidth(34);
        column->addWidget(value);
        auto *caption = new TextLabel(tr(label), 10, QFont::Normal, namedColor(NamedColor::SecondaryText));
        caption->setAlignment(Qt::AlignHCenter);
        caption->setMinimumWidth(34);
        column->addWidget(caption);
        counters->addLayout(column);
        m_counters << value;
    }
    row->addLayout(counters);

    m_awaiting = new StatusPill(QString(), namedColor(NamedColor::Orange), true, this);
    m_awaiting->setObjectName(QStringLiteral("awaitingPill"));
    row->addWidget(m_awaiting);
    // The sync pill takes at least 70 px and keeps to their right end.
    auto *syncBox = new QWidget(this);
    syncBox->setMinimumWidth(70);
    auto *syncLine = new QHBoxLayout(syncBox);
    syncLine->setContentsMargins(0, 0, 0, 0);
    syncLine->addStretch();
    m_sync = new StatusPill(QString(), Theme::line(), true, syncBox);
    m_sync->setObjectName(QStringLiteral("syncPill"));
    syncLine->addWidget(m_sync);
    row->addWidget(syncBox);

    m_switch = new Switch(this);
    m_switch->setObjectName(QStringLiteral("autoReplySwitch"));
    m_switch->setToolTip(tr("AI 自動回覆"));
    row->addWidget(m_switch);
    connect(m_switch, &Switch::toggled, this, [this](bool on) {
        if (m_rt && on != m_rt->settings().autoReplyEnabled)
            m_model.setAutoReply(on, m_rt);
    });

    connect(&rt, &AccountRuntime::changed, this, [this] { refresh(); });
    refresh();
}

QStringList AccountOverviewRow::counterTexts() const
{
    QStringList out;
    for (const TextLabel *label : m_counters)
        out << label->text();
    return out;
}

void AccountOverviewRow::refresh()
{
    if (!m_rt)
        return;
    const AccountRuntime &rt = *m_rt;
    m_name->setText(rt.account().name);
    m_basicId->setText(rt.botInfo() ? rt.botInfo()->basicId : tr("尚未驗證"));
    const Ostrel::DailyStats &stats = rt.stats();
    const qint64 values[] = {stats.received, stats.replied, stats.handoffs};
    for (int i = 0; i < m_counters.size(); ++i)
        m_counters[i]->setText(QString::number(values[i]));
    const int awaiting = rt.awaitingCount();
    m_awaiting->setVisible(awaiting >= 1);
    m_awaiting->setText(QString::number(awaiting) + tr(" 位待回覆"));
    m_awaiting->setMinimumSize(m_awaiting->sizeHint());
    m_sync->setText(syncLabel(rt.lineSync()));
    m_sync->setColor(syncColor(rt.lineSync()));
    m_sync->setMinimumSize(m_sync->sizeHint());
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(rt.settings().autoReplyEnabled);
    if (m_currentPill)
        m_currentPill->setColor(AccountPalette::color(rt.account().colorIndex));
    update();
}

void AccountOverviewRow::paintEvent(QPaintEvent *)
{
    if (!m_selected || !m_rt)
        return;
    QPainter painter(this);
    QColor tint = AccountPalette::color(m_rt->account().colorIndex);
    tint.setAlphaF(0.06);
    painter.fillRect(rect(), tint);
}

void AccountOverviewRow::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here too.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void AccountOverviewRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_rt)
        UnsavedChanges::switchAccount(m_model, m_rt->accountId(), window());
    QWidget::mouseReleaseEvent(event);
}

} // namespace OstrelApp
