/*
 * Builds three stat tiles and two lines of text for one account's sending figures and keeps them
 * current from the model. The constructor lays the widgets out with placeholder values and ends in
 * refresh(), which fills them from the account's runtime. After that the model's accountChanged
 * signal runs refresh() again when the account matches and its stats, quota or insights changed.
 * Only the account id is kept, so each refresh looks the runtime up anew.
 */
#include "app/pages/Usage/TodaySendsSection.h"

#include "app/model/AppModel.h"
#include "app/ui/IconBadge.h"
#include "app/ui/NamedColor.h"
#include "app/ui/StatTile.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// An absent count is written as 0, so a ready report without a multicast figure still reads
// "Multicast 0".
QString count(std::optional<qint64> value)
{
    return QString::number(value.value_or(0));
}

} // namespace

TodaySendsSection::TodaySendsSection(AppModel &model, AccountRuntime &rt, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_accountId(rt.accountId())
{
    setObjectName(QStringLiteral("todaySends"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // refresh() addresses the tiles by position (0 replies, 1 pushes, 2 quota), so this order and
    // the indexes there must change together.
    m_tiles << new StatTile(tr("免費回覆（Reply）"), QStringLiteral("0"), QStringLiteral("arrowshape.turn.up.left.fill"),
                            Theme::line())
            << new StatTile(tr("推播（Push，用額度）"), QStringLiteral("0"), QStringLiteral("paperplane.circle.fill"),
                            namedColor(NamedColor::Orange))
            << new StatTile(tr("本月訊息額度"), QStringLiteral("—"), QStringLiteral("envelope.badge.fill"),
                            namedColor(NamedColor::Indigo));
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_tiles[i]->setObjectName(QStringLiteral("sendTile"));
        grid->addWidget(m_tiles[i], 0, i);
        grid->setColumnStretch(i, 1);
    }
    column->addLayout(grid);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    const DynamicColor secondary = namedColor(NamedColor::SecondaryText);
    m_pushLine = new TextLabel(QString(), 11.5, QFont::Normal, secondary);
    m_pushLine->setObjectName(QStringLiteral("pushLine"));
    m_pushLine->setWordWrap(true);
    lines->addWidget(m_pushLine);
    m_deliveryLine = new TextLabel(QString(), 11.5, QFont::Normal, secondary);
    m_deliveryLine->setObjectName(QStringLiteral("deliveryLine"));
    m_deliveryLine->setWordWrap(true);
    lines->addWidget(m_deliveryLine);
    column->addLayout(lines);

    const QString id = m_accountId;
    // With this as the context object the connection ends with the widget, so the lambda can't run
    // on a deleted section.
    connect(&m_model, &AppModel::accountChanged, this, [this, id](const QString &changed, AccountRuntime::Aspects aspects) {
        using A = AccountRuntime::Aspect;
        // One signal can carry several aspects as flags; an overlap with one of these three is
        // enough.
        if (changed == id && (aspects & (AccountRuntime::Aspects(A::Stats) | A::Quota | A::Insights)))
            refresh();
    });
    refresh();
}

void TodaySendsSection::refresh()
{
    // Without a runtime for the id the widgets keep what they last showed.
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    if (!rt)
        return;
    const DailyStats &stats = rt->stats();
    m_tiles[0]->setValue(QString::number(stats.viaReply));
    // The sum of the same four kinds the push line lists: 2 automatic, 1 manual, 3 notices and 0
    // broadcasts show as 6.
    m_tiles[1]->setValue(
        QString::number(stats.pushAuto + stats.pushManual + stats.pushNotify + stats.pushBroadcast));
    const std::optional<LineQuota> &quota = rt->quota();
    QString quotaText = QStringLiteral("—");
    bool exhausted = false;
    if (quota) {
        // 120 used of a limit of 200 reads "120/200"; without a limit only the used number is
        // shown.
        quotaText = quota->limit ? QString::number(quota->used) + u'/' + QString::number(*quota->limit)
                                 : QString::number(quota->used);
        // Exhausted means less than one message left: 200 of 200 turns the badge red, 199 of 200
        // doesn't. A quota without a limit is never exhausted.
        exhausted = quota->limit && *quota->limit - quota->used < 1;
    }
    m_tiles[2]->setValue(quotaText);
    m_tiles[2]->badge()->setColor(exhausted ? namedColor(NamedColor::Red) : namedColor(NamedColor::Indigo));

    m_pushLine->setText(tr("今天的推播：AI 備援 ") + QString::number(stats.pushAuto) + tr("・店家手動 ")
                        + QString::number(stats.pushManual) + tr("・通知店家 ") + QString::number(stats.pushNotify)
                        + tr("・群發 ") + QString::number(stats.pushBroadcast) + tr("。Reply 不會用掉額度。"));

    const std::optional<LineDeliveryStats> &delivery = rt->deliveryYesterday();
    m_deliveryLine->setVisible(delivery.has_value());
    if (!delivery) {
        m_deliveryLine->clear();
    } else if (delivery->status == u"ready") {
        QString text = tr("LINE 官方統計（昨天）：Reply ") + count(delivery->apiReply) + tr("・Push ")
            + count(delivery->apiPush) + tr("・Multicast ") + count(delivery->apiMulticast) + tr("・Broadcast ")
            + count(delivery->apiBroadcast);
        if (delivery->chat && *delivery->chat >= 1)
            text += tr("・後台聊天 ") + QString::number(*delivery->chat);
        // Both counts go into one figure, an absent one as 0, and the part is left out when the
        // sum is 0.
        const qint64 manual = delivery->broadcast.value_or(0) + delivery->targeting.value_or(0);
        if (manual >= 1)
            text += tr("・後台群發 ") + QString::number(manual);
        m_deliveryLine->setText(text);
    } else {
        m_deliveryLine->setText(tr("LINE 官方統計：昨天的數字還沒算好，通常隔天中午前會有。"));
    }
}

} // namespace OstrelApp
