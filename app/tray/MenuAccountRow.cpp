#include "app/tray/MenuAccountRow.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Switch.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/AccountAvatar.h"
#include "app/window/WindowKit.h"

#include <QHBoxLayout>

namespace OstrelApp {

MenuAccountRow::MenuAccountRow(AppModel &model, AccountRuntime &runtime, std::function<void()> open, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_runtime(&runtime)
{
    setObjectName(QStringLiteral("menuAccountRow-") + runtime.accountId());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_button = new RowButton(6, 0, 0, this);
    m_button->setObjectName(QStringLiteral("menuAccountOpen"));
    m_button->row()->setContentsMargins(0, 0, 0, 0);
    m_button->row()->setSpacing(8);
    m_button->addPart(new AccountAvatar(runtime, 22));
    m_name = new ElidedLabel(QString(), 12, QFont::Medium);
    m_name->setElideMode(Qt::ElideRight);
    m_button->addPart(m_name);
    m_dot = new Dot(6, namedColor(NamedColor::Gray));
    m_dot->setObjectName(QStringLiteral("healthDot"));
    m_button->addPart(m_dot);
    m_button->addStretch(0);
    m_received = new TextLabel(QString(), 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_received->setObjectName(QStringLiteral("receivedToday"));
    m_button->addPart(m_received);
    m_badge = new CountBadge(10.5, 5, 1);
    m_badge->setObjectName(QStringLiteral("awaitingBadge"));
    m_button->addPart(m_badge);
    connect(m_button, &RowButton::clicked, this, [open = std::move(open)] { open(); });
    row->addWidget(m_button, 1);

    m_switch = new Switch(this);
    m_switch->setObjectName(QStringLiteral("accountAutoReply"));
    connect(m_switch, &Switch::clicked, this, [this](bool on) {
        if (m_runtime)
            m_model.setAutoReply(on, m_runtime.data());
    });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    // The name, the LINE sync and credentials (the dot), today's count, the
    // customers awaiting a reply (notes can block one) and the auto-reply switch.
    connect(&runtime, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
        if (aspects
            & (AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Sync | AccountRuntime::Aspect::Credentials
               | AccountRuntime::Aspect::Stats | AccountRuntime::Aspect::Conversations
               | AccountRuntime::Aspect::Customers | AccountRuntime::Aspect::Settings))
            follow();
    });
    follow();
}

void MenuAccountRow::follow()
{
    if (!m_runtime)
        return;
    const AccountRuntime &rt = *m_runtime;
    m_name->setText(rt.account().name);
    const LineSyncState &sync = rt.lineSync();
    if (sync.is(LineSyncState::Kind::Synced) && sync.webhookActive())
        m_dot->setColor(Theme::line());
    else if (rt.hasSecret() && rt.hasToken())
        m_dot->setColor(namedColor(NamedColor::Orange));
    else
        m_dot->setColor(namedColor(NamedColor::Gray));
    m_received->setText(QString::number(rt.stats().received));
    m_badge->setCount(rt.awaitingCount());
    m_switch->setChecked(rt.settings().autoReplyEnabled);
    m_switch->setToolTip(QStringLiteral("「") + rt.account().name + tr("」AI 自動回覆"));
}

} // namespace OstrelApp
