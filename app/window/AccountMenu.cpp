#include "app/window/AccountMenu.h"

#include "app/model/AccountPalette.h"
#include "app/model/AccountRuntime.h"
#include "app/model/AppModel.h"
#include "app/model/Page.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/IconView.h"
#include "app/ui/KitPaint.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/window/AccountAvatar.h"
#include "app/window/UnsavedChanges.h"
#include "app/window/WindowKit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace OstrelApp {

namespace {

bool connected(const LineSyncState &state)
{
    return state.is(LineSyncState::Kind::Synced) && state.webhookActive();
}

// A plain full-width entry below the accounts: symbol and text, leading.
RowButton *entry(const QString &symbol, const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new RowButton(7, 0, 0, parent);
    button->setObjectName(name);
    button->row()->setContentsMargins(8, 5, 8, 5);
    button->row()->setSpacing(6);
    button->addPart(new IconView(symbol, 13, namedColor(NamedColor::PrimaryText)));
    auto *label = new ElidedLabel(text, 13);
    label->setElideMode(Qt::ElideRight);
    button->addPart(label, 1);
    return button;
}

} // namespace

AccountMenuRow::AccountMenuRow(AccountRuntime &runtime, bool selected, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_runtime(&runtime)
    , m_selected(selected)
{
    setObjectName(QStringLiteral("accountMenuRow-") + runtime.accountId());
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_button = new RowButton(7, 0, 0.06, this);
    m_button->setObjectName(QStringLiteral("accountMenuRowButton"));
    outer->addWidget(m_button);
    m_button->row()->setContentsMargins(8, 6, 8, 6);
    m_button->row()->setSpacing(10);
    m_avatar = new AccountAvatar(runtime, 26);
    m_button->addPart(m_avatar);
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_name = new ElidedLabel(QString(), 13, selected ? QFont::DemiBold : QFont::Normal);
    m_name->setElideMode(Qt::ElideRight);
    m_name->setObjectName(QStringLiteral("accountName"));
    m_status = new ElidedLabel(QString(), 11, QFont::Normal, namedColor(NamedColor::SecondaryText));
    m_status->setElideMode(Qt::ElideRight);
    m_status->setObjectName(QStringLiteral("accountStatus"));
    column->addWidget(m_name);
    column->addWidget(m_status);
    m_button->addPart(texts, 1);
    m_badge = new CountBadge(11, 6, 1.5);
    m_badge->setObjectName(QStringLiteral("awaitingBadge"));
    m_button->addPart(m_badge);
    m_check = new IconView(QStringLiteral("checkmark"), 11);
    m_check->setObjectName(QStringLiteral("checkMark"));
    m_check->setVisible(selected);
    m_button->addPart(m_check);
    connect(m_button, &RowButton::hoverChanged, m_button, &RowButton::setHighlighted);
    connect(m_button, &RowButton::clicked, this, [action = std::move(action)] { action(); });
    // The name and colour, today's count, the LINE sync and the customers
    // awaiting a reply (notes can block one).
    connect(&runtime, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
        if (aspects
            & (AccountRuntime::Aspect::Account | AccountRuntime::Aspect::Stats | AccountRuntime::Aspect::Sync
               | AccountRuntime::Aspect::Conversations | AccountRuntime::Aspect::Customers))
            follow();
    });
    follow();
}

QString AccountMenuRow::statusLine(const AccountRuntime &runtime)
{
    const QString state = connected(runtime.lineSync()) ? tr("已連線") : runtime.lineSync().label();
    return QCoreApplication::translate("AccountMenu", "今日 %1 則・%2")
        .arg(QString::number(runtime.stats().received), state);
}

bool AccountMenuRow::showsCheckMark() const
{
    return !m_check->isHidden();
}

void AccountMenuRow::follow()
{
    if (!m_runtime)
        return;
    m_name->setText(m_runtime->account().name);
    m_status->setText(statusLine(*m_runtime));
    m_badge->setCount(m_runtime->awaitingCount());
    m_check->setColor(AccountPalette::color(m_runtime->account().colorIndex));
}

AccountMenu::AccountMenu(AppModel &model, std::function<void()> close, QWidget *parent)
    : QFrame(parent)
    , m_model(model)
    , m_close(std::move(close))
{
    setObjectName(QStringLiteral("accountMenu"));
    setFixedWidth(menuWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(4);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(8, 4, 8, 0);
    header->setSpacing(2);
    header->addWidget(new TextLabel(tr("LINE 官方帳號"), 11, QFont::DemiBold, namedColor(NamedColor::SecondaryText)));
    auto *explanation =
        new TextLabel(tr("所有帳號都同時在回覆，這裡只是選擇要檢視哪一個"), 10.5, QFont::Normal,
                      namedColor(NamedColor::TertiaryText));
    explanation->setWordWrap(true);
    header->addWidget(explanation);
    stack->addLayout(header);

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    stack->addLayout(m_rows);

    stack->addSpacing(4);
    stack->addWidget(new CardDivider(0, this));
    stack->addSpacing(4);
    m_add = entry(QStringLiteral("plus.circle"), tr("新增官方帳號…"), QStringLiteral("addAccountEntry"), this);
    connect(m_add, &RowButton::clicked, this, [this] {
        AppModel &model = m_model;
        m_close();
        model.setShowAddAccount(true);
    });
    stack->addWidget(m_add);
    m_manage = entry(QStringLiteral("person.2.badge.gearshape"), tr("管理帳號…"), QStringLiteral("manageAccountsEntry"),
                     this);
    connect(m_manage, &RowButton::clicked, this, [this] {
        AppModel &model = m_model;
        m_close();
        model.setSelectedPage(Page::Accounts);
    });
    stack->addWidget(m_manage);

    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects.testFlag(AppModel::Aspect::Accounts))
            rebuildRows();
    });
    rebuildRows();
}

QList<AccountMenuRow *> AccountMenu::rows() const
{
    QList<AccountMenuRow *> list;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (auto *row = qobject_cast<AccountMenuRow *>(m_rows->itemAt(i)->widget()))
            list.append(row);
    }
    return list;
}

void AccountMenu::rebuildRows()
{
    QStringList ids;
    for (const AccountRuntime *rt : m_model.runtimes())
        ids.append(rt->accountId());
    if (ids == m_shownIds && m_model.currentId() == m_shownCurrent)
        return;
    m_shownIds = ids;
    m_shownCurrent = m_model.currentId();
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (AccountRuntime *rt : m_model.runtimes()) {
        const QString id = rt->accountId();
        auto *row = new AccountMenuRow(*rt, id == m_model.currentId(), [this, id] {
            // The popup goes first: a question about unsaved edits must not sit
            // under it.
            AppModel &model = m_model;
            QWidget *anchor = parentWidget();
            m_close();
            UnsavedChanges::switchAccount(model, id, anchor);
        });
        m_rows->addWidget(row);
    }
}

void AccountMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KitPaint::roundedPanel(painter, QRectF(rect()), 10, Theme::card().resolve(), Theme::border().resolve());
}

} // namespace OstrelApp
