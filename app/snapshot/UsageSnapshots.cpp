#include "app/snapshot/UsageSnapshots.h"

#include "app/model/PageCatalogue.h"
#include "app/pages/Usage/AccountInfoCard.h"
#include "app/pages/Usage/BroadcastStatsView.h"
#include "app/pages/Usage/FriendsInsightCard.h"
#include "app/pages/Usage/TodaySendsSection.h"
#include "app/pages/Usage/UsagePage.h"
#include "app/ui/PageScaffold.h"
#include "app/ui/Theme.h"

#include <QPainter>
#include "core/util/EnumStrings.h"

namespace OstrelApp::SnapshotRenderer {

using Ostrel::UsageMetric;
using Ostrel::UsagePeriod;

namespace {

struct Variant
{
    UsagePeriod period;
    UsageMetric metric;
    std::optional<QString> selected;
};

} // namespace

SnapshotImage usagePageImage(UsagePeriod period, UsageMetric metric, std::optional<QString> selected, bool allAccounts)
{
    QString suffix = allAccounts ? QStringLiteral("-usage-all-accounts.png")
                                 : QStringLiteral("-usage-") + Ostrel::enumToString(period) + u'-'
                                       + Ostrel::enumToString(metric) + QStringLiteral(".png");
    return {std::move(suffix), QSize(900, 1500),
            [period, metric, selected, allAccounts](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                return std::make_unique<UsagePage>(model, nullptr, period, metric, selected, allAccounts);
            }};
}

QList<SnapshotImage> usageImages()
{
    const Variant variants[] = {
        {UsagePeriod::Today, UsageMetric::Received, QStringLiteral("14")},
        {UsagePeriod::Week, UsageMetric::ReplyTypes, QStringLiteral("週三")},
        {UsagePeriod::Month, UsageMetric::Push, std::nullopt},
        {UsagePeriod::Year, UsageMetric::ResponseTime, QStringLiteral("6月")},
    };
    QList<SnapshotImage> images;
    for (const Variant &v : variants)
        images << usagePageImage(v.period, v.metric, v.selected, false);
    images << usagePageImage(UsagePeriod::Week, UsageMetric::Received, std::nullopt, true);
    return images;
}

QList<SnapshotImage> insightCardImages()
{
    return {
        {QStringLiteral("-overview-account.png"), QSize(980, 330),
         [](AppModel &model, const QString &) {
             return pageFrame(model, Page::Overview, new AccountInfoCard(model, model.current()));
         }},
        {QStringLiteral("-overview-sends.png"), QSize(980, 300),
         [](AppModel &model, const QString &) {
             return pageFrame(model, Page::Overview, new TodaySendsSection(model, model.current()));
         }},
        {QStringLiteral("-broadcast-friends.png"), QSize(980, 760),
         [](AppModel &model, const QString &) {
             return pageFrame(model, Page::Broadcast, new FriendsInsightCard(model, model.current()));
         }},
        // The first broadcast that went out in part, when the demonstration has one.
        {QStringLiteral("-broadcast-stats.png"), QSize(440, 400),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             for (const Ostrel::Broadcast &broadcast : model.current().broadcasts()) {
                 if (broadcast.status == Ostrel::BroadcastStatus::Partial)
                     return onFill(Theme::card(), new BroadcastStatsView(model, model.current(), broadcast));
             }
             return nullptr;
         }},
    };
}

} // namespace OstrelApp::SnapshotRenderer
