/*
 * Shows which default menu LINE currently reports for one account and lets the user ask again. The
 * card stores only the account's id; everything it shows is read afresh from that account's
 * runtime in redraw(). Choosing an account, starting a query and a matching accountChanged signal
 * all end in redraw(). The wording comes from statusText(), while redraw() decides whether the
 * failure text and the retry button appear.
 */
#include "app/pages/RichMenu/LineStatusCard.h"

#include "app/model/AppModel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/KitButton.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QCoro/QCoroTask>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

LineStatusCard::LineStatusCard(AppModel &model, QWidget *parent)
    : Card(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("lineStatusCard"));
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(new IconBadge(QStringLiteral("iphone"), namedColor(NamedColor::Cyan), 30, row), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLabel(tr("顧客目前看到的選單"), 12, QFont::Normal, namedColor(NamedColor::SecondaryText), row));
    m_status = new TextLabel(QString(), 13.5, QFont::DemiBold, namedColor(NamedColor::PrimaryText), row);
    m_status->setObjectName(QStringLiteral("lineStatusText"));
    m_status->setWordWrap(true);
    texts->addWidget(m_status);
    m_failure = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::Red), row);
    m_failure->setObjectName(QStringLiteral("lineStatusFailure"));
    m_failure->setWordWrap(true);
    // The failure text and the retry button start hidden; redraw() shows and hides them together.
    m_failure->hide();
    texts->addWidget(m_failure);
    layout->addLayout(texts, 1);
    m_retry = new KitButton(tr("重試"), KitButton::Style::Bordered, row);
    m_retry->setObjectName(QStringLiteral("lineStatusRetry"));
    m_retry->setControlSize(KitButton::Size::Small);
    m_retry->hide();
    layout->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_refresh = new KitButton(QString(), KitButton::Style::Borderless, row);
    m_refresh->setObjectName(QStringLiteral("lineStatusRefresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(tr("重新查詢"));
    m_refresh->setAccessibleName(tr("重新查詢"));
    layout->addWidget(m_refresh, 0, Qt::AlignVCenter);
    addRow(row);

    connect(m_refresh, &KitButton::clicked, this, &LineStatusCard::refresh);
    connect(m_retry, &KitButton::clicked, this, &LineStatusCard::refresh);
    // The signal covers all accounts and kinds of change. Credentials count beside the menus,
    // because the wording for an unknown menu depends on whether they are set.
    connect(&m_model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId
            && (aspects & (AccountRuntime::Aspect::RichMenus | AccountRuntime::Aspect::Credentials)))
            redraw();
    });
}

// Draws what the runtime already knows and starts no query; that takes a call to refresh().
void LineStatusCard::setAccount(const QString &accountId)
{
    m_accountId = accountId;
    redraw();
}

void LineStatusCard::refresh()
{
    AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;
    // The task holds nothing of the card: it writes the runtime's state, which
    // the card (or the next one) draws.
    QCoro::connect(m_model.refreshLineDefaultMenu(rt), this, [] {});
    // Draws the state as it stands once the query has been started. Later changes are drawn when
    // accountChanged reports them.
    redraw();
}

// A known menu is reported first, even if the credentials have since been removed. Only the
// unknown kind goes on to the checks below, in order: missing credentials, then a failed query,
// then the querying text. That last one also appears when nothing has been asked yet and no
// failure is stored.
QString LineStatusCard::statusText(const AccountRuntime &rt)
{
    const AccountRuntime::LineDefaultMenu &menu = rt.lineDefaultMenu();
    switch (menu.kind) {
    case AccountRuntime::LineDefaultMenu::Kind::Ours: {
        // This general word stays in place when no design of the account has the reported id.
        QString name = tr("選單");
        for (const RichMenuDesign &design : rt.richMenus()) {
            if (design.id == menu.id) {
                name = design.name;
                break;
            }
        }
        return tr("Vorsk的「") + name + tr("」");
    }
    case AccountRuntime::LineDefaultMenu::Kind::Foreign:
        return tr("其他服務設定的選單（不是Vorsk建立的）");
    case AccountRuntime::LineDefaultMenu::Kind::None:
        return tr("沒有用 API 設定的選單（顧客看到的是官方帳號後台設定的選單，或沒有選單）");
    case AccountRuntime::LineDefaultMenu::Kind::Unknown:
        break;
    }
    if (!rt.hasSecret() || !rt.hasToken())
        return tr("尚未設定 LINE 憑證");
    // A failure left from an earlier query is not shown while a new one is running.
    if (!rt.lineDefaultMenuQuerying() && rt.lineDefaultMenuFailure())
        return tr("查不到 LINE 上目前的選單");
    return tr("查詢中…");
}

void LineStatusCard::redraw()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    // An unknown account clears the card, so nothing of the previous account stays visible.
    if (!rt) {
        m_status->setText(QString());
        m_failure->hide();
        m_retry->hide();
        return;
    }
    m_status->setText(statusText(*rt));
    // These conditions repeat the path that leads statusText() to its failure wording; change both
    // together, or the retry button and the text will disagree.
    const bool failed = rt->lineDefaultMenu().kind == AccountRuntime::LineDefaultMenu::Kind::Unknown && rt->hasSecret()
                        && rt->hasToken() && !rt->lineDefaultMenuQuerying() && rt->lineDefaultMenuFailure();
    // The failure is dereferenced only when failed is true, which includes the check that one is
    // present.
    m_failure->setText(failed ? *rt->lineDefaultMenuFailure() : QString());
    m_failure->setVisible(failed);
    m_retry->setVisible(failed);
}

} // namespace OstrelApp
