#include "app/window/AccountSwitcher.h"

#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/Theme.h"
#include "app/window/AccountAvatar.h"
#include "app/window/AccountMenu.h"
#include "app/window/WindowKit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

template<class W>
W *passive(W *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

} // namespace

AccountSwitcher::AccountSwitcher(AppModel &model, QWidget *parent)
    : QAbstractButton(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("accountSwitcher"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    m_avatarSlot = passive(new QWidget(this));
    m_avatarSlot->setFixedSize(30, 30);
    auto *slotLayout = new QHBoxLayout(m_avatarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_avatarSlot, 0, Qt::AlignVCenter);

    auto *texts = passive(new QWidget(this));
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    m_name = new ElidedLabel(QString(), 13, QFont::DemiBold);
    m_name->setElideMode(Qt::ElideRight);
    m_name->setObjectName(QStringLiteral("switcherName"));
    column->addWidget(m_name);
    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    m_connection = new Dot(6, namedColor(NamedColor::Gray));
    m_connection->setObjectName(QStringLiteral("connectionDot"));
    line->addWidget(m_connection, 0, Qt::AlignVCenter);
    m_second = new ElidedLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_second->setElideMode(Qt::ElideRight);
    m_second->setObjectName(QStringLiteral("switcherSecondLine"));
    line->addWidget(m_second, 1);
    column->addLayout(line);
    row->addWidget(texts, 1);
    row->addSpacing(4);

    m_othersWaiting = passive(new Dot(7, namedColor(NamedColor::Orange), this));
    m_othersWaiting->setObjectName(QStringLiteral("othersWaitingDot"));
    m_othersWaiting->setToolTip(tr("其他帳號有待回覆的顧客"));
    // The tooltip needs the mouse; the dot passes clicks on by itself.
    m_othersWaiting->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    row->addWidget(m_othersWaiting, 0, Qt::AlignVCenter);
    row->addWidget(passive(new IconView(QStringLiteral("chevron.up.chevron.down"), 10,
                                        namedColor(NamedColor::SecondaryText), this)),
                   0, Qt::AlignVCenter);

    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!isOpen()); });
    // The accounts and which is current; the current account's name, LINE sync
    // and bot, and every account's customers awaiting a reply (the dot says
    // another account has some; notes can block a customer).
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            follow();
    });
    connect(&model, &AppModel::accountChanged, this, [this](const QString &id, AccountRuntime::Aspects aspects) {
        const AccountRuntime::Aspects awaiting =
            AccountRuntime::Aspect::Conversations | AccountRuntime::Aspect::Customers;
        const AccountRuntime::Aspects current =
            AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Sync | AccountRuntime::Aspect::BotInfo;
        if ((aspects & awaiting) || (id == m_model.currentId() && (aspects & current)))
            follow();
    });
    follow();
}

AccountSwitcher::~AccountSwitcher()
{
    delete m_menu.data();
}

void AccountSwitcher::setOpen(bool open)
{
    if (open == isOpen())
        return;
    if (!open) {
        AccountMenu *menu = m_menu.data();
        m_menu.clear();
        menu->close();
        return;
    }
    auto *menu = new AccountMenu(m_model, [this] { setOpen(false); }, this);
    menu->setWindowFlags(PopupCloser::flags);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    // Closed by a click outside it too; a click on the switcher toggles it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    new PopupCloser(menu, this);
    m_menu = menu;
    menu->adjustSize();
    menu->move(mapToGlobal(QPoint(0, height() + 4)));
    menu->show();
}

void AccountSwitcher::follow()
{
    AccountRuntime *rt = m_model.currentOrNull();
    if (!rt) {
        // Before the accounts are open: no account to show, nobody waiting.
        m_othersWaiting->hide();
        m_name->setText(QString());
        m_second->setText(tr("LINE 官方帳號"));
        return;
    }
    if (m_avatarAccount != rt->accountId()) {
        delete m_avatar;
        m_avatar = new AccountAvatar(*rt, 30, m_avatarSlot);
        m_avatarSlot->layout()->addWidget(m_avatar);
        m_avatarAccount = rt->accountId();
    }
    m_name->setText(rt->account().name);
    const LineSyncState &sync = rt->lineSync();
    const bool connected = sync.is(LineSyncState::Kind::Synced) && sync.webhookActive();
    m_connection->setColor(connected ? Theme::line() : namedColor(NamedColor::Gray));
    const qsizetype count = m_model.runtimes().size();
    if (count >= 2)
        m_second->setText(QString::number(count) + tr(" 個帳號同時運作"));
    else if (rt->botInfo())
        m_second->setText(rt->botInfo()->basicId);
    else
        m_second->setText(tr("LINE 官方帳號"));
    m_othersWaiting->setVisible(count >= 2 && rt->awaitingCount() < m_model.totalAwaiting());
}

QSize AccountSwitcher::sizeHint() const
{
    return layout()->sizeHint();
}

void AccountSwitcher::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPaint::roundedPanel(painter, QRectF(rect()), 10, Theme::card().resolve(), Theme::border().resolve());
}

} // namespace OstrelApp
