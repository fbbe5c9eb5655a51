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

SnapshotImage usagePage(QString suffix, QSize size, UsagePeriod period, UsageMetric metric,
                        std::optional<QString> selected, bool allAccounts)
{
    return {std::move(suffix), size,
            [period, metric, selected, allAccounts](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                return std::make_unique<UsagePage>(model, nullptr, period, metric, selected, allAccounts);
            }};
}

// A view alone in the frame of the page it belongs on.
std::unique_ptr<QWidget> inFrame(AppModel &model, Page page, QWidget *view)
{
    auto frame = std::make_unique<PageScaffold>(model.settingsEditing(), PageCatalogue::headerInfo(page), false);
    frame->addContent(view);
    return frame;
}

// The broadcast statistics on the card colour, as the sheet shows them.
class CardBackground final : public QWidget
{
public:
    explicit CardBackground(QWidget *content)
    {
        content->setParent(this);
        content->move(10, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::card().resolve());
    }
};

} // namespace

QList<SnapshotImage> usageImages()
{
    const Variant variants[] = {
        {UsagePeriod::Today, UsageMetric::Received, QStringLiteral("14")},
        {UsagePeriod::Week, UsageMetric::ReplyTypes, QStringLiteral("週三")},
        {UsagePeriod::Month, UsageMetric::Push, std::nullopt},
        {UsagePeriod::Year, UsageMetric::ResponseTime, QStringLiteral("6月")},
    };
    QList<SnapshotImage> images;
    for (const Variant &v : variants) {
        images << usagePage(QStringLiteral("-usage-") + Ostrel::enumToString(v.period) + u'-'
                                + Ostrel::enumToString(v.metric) + QStringLiteral(".png"),
                            QSize(900, 1500), v.period, v.metric, v.selected, false);
    }
    images << usagePage(QStringLiteral("-usage-all-accounts.png"), QSize(900, 1500), UsagePeriod::Week,
                        UsageMetric::Received, std::nullopt, true);
    return images;
}

QList<SnapshotImage> usageShowcaseImages(AppModel &model)
{
    SnapshotImage social = usagePage(QString(), QSize(1240, 1060), UsagePeriod::Week, UsageMetric::ReplyTypes,
                                     QStringLiteral("週三"), false);
    social.fileName = QStringLiteral("social-usage.png");
    QList<SnapshotImage> images{
        {QStringLiteral("-overview-account.png"), QSize(980, 330),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return inFrame(model, Page::Overview, new AccountInfoCard(model, model.current()));
         }},
        {QStringLiteral("-overview-sends.png"), QSize(980, 300),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return inFrame(model, Page::Overview, new TodaySendsSection(model, model.current()));
         }},
        {QStringLiteral("-broadcast-friends.png"), QSize(980, 760),
         [](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
             return inFrame(model, Page::Broadcast, new FriendsInsightCard(model, model.current()));
         }},
    };
    // The first broadcast that went out in part, when the demonstration has one.
    for (const Ostrel::Broadcast &broadcast : model.current().broadcasts()) {
        if (broadcast.status != Ostrel::BroadcastStatus::Partial)
            continue;
        images.append({QStringLiteral("-broadcast-stats.png"), QSize(440, 400),
                       [broadcast](AppModel &model, const QString &) -> std::unique_ptr<QWidget> {
                           return std::make_unique<CardBackground>(
                               new BroadcastStatsView(model, model.current(), broadcast));
                       }});
        break;
    }
    images << social;
    return images;
}

} // namespace OstrelApp::SnapshotRenderer
