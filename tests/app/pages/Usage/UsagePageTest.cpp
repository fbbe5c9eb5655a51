// The usage page over real in-memory account databases: the report read off
// the GUI thread, every period and metric, the chosen bucket, the all-accounts
// switch, the reloads, the chart's marks and tooltip, the detail cards and the
// CSV read back from the file.

#include "app/pages/Usage/ChangeBadge.h"
#include "app/pages/Usage/ChartTooltip.h"
#include "app/pages/Usage/DetailTableCard.h"
#include "app/pages/Usage/HighlightsCard.h"
#include "app/pages/Usage/MenuPicker.h"
#include "app/pages/Usage/MetricTile.h"
#include "app/pages/Usage/ReplyMixCard.h"
#include "app/pages/Usage/UsageChart.h"
#include "app/pages/Usage/UsageLook.h"
#include "app/pages/Usage/UsagePage.h"
#include "app/snapshot/DemoUsageHistory.h"
#include "app/ui/EmptyState.h"
#include "app/ui/Card.h"
#include "app/ui/InfoRow.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/KitButton.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/TextLabel.h"

#include "core/errors/ErrorText.h"
#include "core/store/SqlConnection.h"

#include "../PagesFixture.h"
#include "../../model/Settled.h"

#include <QAbstractSeries>
#include <QChart>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace OstrelApp;
using namespace Ostrel;

namespace {

class UsagePageTest : public PagesTest::SnapshotModelFixture
{
protected:
    void SetUp() override
    {
        SnapshotModelFixture::SetUp();
        // Counts are written at the start of the present hour, so that a test
        // that runs across the hour still finds them in their bucket.
        const QDateTime now = QDateTime::currentDateTime();
        m_hour = QDateTime(now.date(), QTime(now.time().hour(), 0), now.timeZone());
    }
    void TearDown() override
    {
        DetailTableCard::setSavePanel({});
        SnapshotModelFixture::TearDown();
    }

    AccountRuntime &account(int i) { return *model().runtimes().at(i); }
    void count(int i, const QString &kind, qint64 by) { account(i).store()->increment(kind, by, m_hour); }

    // The page once its first reading is in.
    std::unique_ptr<UsagePage> openPage(UsagePeriod period = UsagePeriod::Today,
                                        UsageMetric metric = UsageMetric::Received,
                                        std::optional<QString> selected = std::nullopt, bool all = false)
    {
        auto page = std::make_unique<UsagePage>(model(), nullptr, period, metric, selected, all);
        EXPECT_TRUE(shown(*page));
        return page;
    }
    static bool shown(UsagePage &page)
    {
        return TestSupport::waitUntil(
            [&] { return !page.isReading() && !page.isBuilding() && page.report().has_value(); }, 15000);
    }
    static bool readAgain(UsagePage &page, int before)
    {
        return TestSupport::waitUntil(
            [&] { return page.readings() > before && !page.isReading() && !page.isBuilding(); }, 15000);
    }
    static QString tileValue(UsagePage &page, UsageMetric metric)
    {
        for (MetricTile *tile : page.tiles()) {
            if (tile->metric() == metric)
                return tile->valueLabel()->text();
        }
        return QStringLiteral("absent");
    }

    // Every part shows the page's report and choices: what a page built
    // afresh for them would show.
    void expectAgrees(UsagePage &page)
    {
        ASSERT_TRUE(page.report().has_value());
        const UsageReport &report = *page.report();
        const UsageMetric metric = page.metric();
        EXPECT_EQ(report.period, page.period());
        ASSERT_EQ(page.tiles().size(), 6);
        for (MetricTile *tile : page.tiles()) {
            SCOPED_TRACE(enumToString(tile->metric()).toStdString());
            EXPECT_EQ(tile->valueLabel()->text(), UsageLook::format(tile->metric(), report.total(tile->metric())));
            EXPECT_EQ(tile->isSelected(), tile->metric() == metric);
            if (tile->changeBadge()) {
                EXPECT_EQ(tile->changeBadge()->text(),
                          ChangeBadge(report.change(tile->metric()), previousLabel(report.period), true).text());
            }
        }
        ASSERT_NE(page.chart(), nullptr);
        EXPECT_EQ(page.chart()->metric(), metric);
        EXPECT_EQ(page.chart()->report().period, report.period);
        const UsageChart fresh(report, metric);
        EXPECT_EQ(page.chart()->categories(), fresh.categories());
        EXPECT_EQ(page.chart()->axisLabels(), fresh.axisLabels());
        EXPECT_EQ(page.chart()->emptyNotice() != nullptr, fresh.emptyNotice() != nullptr);
        EXPECT_EQ(page.chartCard()->titleLabel()->text(), label(metric) + QStringLiteral("・") + label(report.period));
        EXPECT_EQ(page.chartTotal()->text(), UsageLook::format(metric, report.total(metric)));
        EXPECT_EQ(page.chartBadge()->text(), ChangeBadge(report.change(metric), previousLabel(report.period), false).text());
        EXPECT_EQ(page.metricPicker()->currentIndex(), int(metric));
        if (isStacked(metric)) {
            ASSERT_NE(page.legend(), nullptr);
            QStringList counts;
            for (const TextLabel *count : page.legend()->findChildren<TextLabel *>(QStringLiteral("legendCount")))
                counts << count->text();
            QStringList expected;
            for (const auto &kind : series(metric))
                expected << QString::number(report.totals.value(kind.first, 0));
            EXPECT_EQ(counts, expected);
        } else {
            EXPECT_EQ(page.legend(), nullptr);
        }
        ASSERT_NE(page.replyMixCard(), nullptr);
        const ReplyMixCard mix(report, UsageMetric::ReplyTypes);
        EXPECT_EQ(page.replyMixCard()->legendRows(), mix.legendRows());
        EXPECT_EQ(page.replyMixCard()->total(), mix.total());
        EXPECT_EQ(page.replyMixCard()->emptyState() != nullptr, mix.emptyState() != nullptr);
        EXPECT_EQ(page.replyMixCard()->subtitleLabel()->text(), mix.subtitleLabel()->text());
        ASSERT_NE(page.highlightsCard(), nullptr);
        EXPECT_EQ(page.highlightsCard()->values(), HighlightsCard(report).values());
        EXPECT_EQ(page.highlightsCard()->rows().at(2)->label()->text(), HighlightsCard::peakLabel(report.period));
        ASSERT_NE(page.detailCard(), nullptr);
        EXPECT_EQ(page.detailCard()->cells(), DetailTableCard(model(), report, DetailTableCard::standardColumns()).cells());
    }

    QDateTime m_hour;
};

// The table's labels that are shown, row by row.
QList<QStringList> shownCells(DetailTableCard &card)
{
    QList<QStringList> rows;
    auto *table = card.findChild<QWidget *>(QStringLiteral("detailTable"));
    if (!table || table->isHidden())
        return rows;
    auto *grid = qobject_cast<QGridLayout *>(table->layout());
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c) {
            QLayoutItem *item = grid->itemAtPosition(r, c);
            auto *label = item ? qobject_cast<TextLabel *>(item->widget()) : nullptr;
            if (label && !label->isHidden())
                row << label->text();
        }
        if (!row.isEmpty())
            rows << row;
    }
    return rows;
}

TEST_F(UsagePageTest, ReadsTheReportOffTheGuiThreadAndShowsEveryMetric)
{
    addAccounts({QStringLiteral("大安店")});
    count(0, QStringLiteral("received"), 1234);
    count(0, QStringLiteral("replied"), 12);
    count(0, QStringLiteral("faq"), 7);
    count(0, QStringLiteral("elapsedMs"), 4720);
    count(0, QStringLiteral("elapsedCount"), 2);

    UsagePage page(model());
    // Before the first reading is in (it may already be, on a quiet machine):
    // the card that says so.
    if (!page.report()) {
        ASSERT_NE(page.loadingCard(), nullptr);
        auto *state = page.loadingCard()->findChild<EmptyState *>();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->titleLabel()->text(), QStringLiteral("讀取中…"));
    }
    ASSERT_TRUE(shown(page));
    EXPECT_EQ(page.loadingCard(), nullptr);

    ASSERT_EQ(page.tiles().size(), 6);
    EXPECT_EQ(tileValue(page, UsageMetric::Received), QLocale().toString(1234));
    EXPECT_EQ(tileValue(page, UsageMetric::Replied), QStringLiteral("12"));
    EXPECT_EQ(tileValue(page, UsageMetric::ResponseTime), QStringLiteral("2.4"));
    EXPECT_TRUE(page.tiles().first()->isSelected());
    // Nothing yesterday: no change to tell.
    ASSERT_NE(page.tiles().first()->changeBadge(), nullptr);
    EXPECT_EQ(page.tiles().first()->changeBadge()->text(), QStringLiteral("昨日同時段無資料"));
    // Seven of 1234 answered by the FAQ.
    ASSERT_NE(page.tiles().at(2)->rateLabel(), nullptr);
    EXPECT_EQ(page.tiles().at(2)->rateLabel()->text(), QStringLiteral("自動處理率 1%"));

    ASSERT_NE(page.chartCard(), nullptr);
    EXPECT_EQ(page.chartCard()->titleLabel()->text(), QStringLiteral("收到訊息・本日"));
    ASSERT_NE(page.chart(), nullptr);
    EXPECT_EQ(page.chart()->categories().size(), 24);
    EXPECT_EQ(page.chart()->axisLabels(),
              (QStringList{u"0"_qs, u"3"_qs, u"6"_qs, u"9"_qs, u"12"_qs, u"15"_qs, u"18"_qs, u"21"_qs}));
    EXPECT_EQ(page.legend(), nullptr);
    EXPECT_EQ(page.chart()->emptyNotice(), nullptr);
}

TEST_F(UsagePageTest, APeriodWithoutCountsShowsZerosDashesAndTheNotices)
{
    addAccounts({QStringLiteral("大安店")});
    auto page = openPage(UsagePeriod::Month, UsageMetric::ResponseTime);
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("0"));
    EXPECT_EQ(tileValue(*page, UsageMetric::ResponseTime), QStringLiteral("—"));
    ASSERT_NE(page->chart(), nullptr);
    EXPECT_NE(page->chart()->emptyNotice(), nullptr);
    EXPECT_TRUE(page->chart()->categories().isEmpty());
    ASSERT_NE(page->replyMixCard(), nullptr);
    ASSERT_NE(page->replyMixCard()->emptyState(), nullptr);
    EXPECT_EQ(page->replyMixCard()->emptyState()->titleLabel()->text(), QStringLiteral("還沒有回覆"));
    ASSERT_NE(page->highlightsCard(), nullptr);
    const QStringList values = page->highlightsCard()->values();
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values.at(0), QStringLiteral("—"));
    EXPECT_EQ(values.at(1), QStringLiteral("—"));
    EXPECT_EQ(values.at(2), QStringLiteral("—"));
    EXPECT_EQ(values.at(3), QStringLiteral("—"));
    EXPECT_EQ(values.at(6), QStringLiteral("尚未評分"));
    // The month's table lists the days that have begun, empty ones included.
    ASSERT_NE(page->detailCard(), nullptr);
    EXPECT_EQ(page->detailCard()->cells().size(), 1 + QDate::currentDate().day());
}

TEST_F(UsagePageTest, PeriodScopeAndMetricChangesFollowTheirRules)
{
    addAccounts({QStringLiteral("大安店"), QStringLiteral("信義店")});
    count(0, QStringLiteral("received"), 5);
    count(1, QStringLiteral("received"), 7);
    const QString hourLabel = QString::number(m_hour.time().hour());
    auto page = openPage(UsagePeriod::Today, UsageMetric::Received, hourLabel);
    EXPECT_EQ(page->chart()->selectedLabel(), hourLabel);
    ASSERT_NE(page->chart()->tooltip(), nullptr);
    EXPECT_EQ(page->chart()->tooltip()->rows().value(1), QStringLiteral("收到訊息 5"));

    // The metric through the chart card's menu keeps the bucket; a tile clears it.
    page->metricPicker()->choose(int(UsageMetric::Push));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->metric() == UsageMetric::Push; }));
    EXPECT_EQ(page->selectedLabel(), hourLabel);
    ASSERT_NE(page->legend(), nullptr);
    EXPECT_EQ(page->legend()->findChildren<TextLabel *>(QStringLiteral("legendCount")).size(), 4);
    page->metricPicker()->choose(int(UsageMetric::ReplyTypes));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->metric() == UsageMetric::ReplyTypes; }));
    EXPECT_EQ(page->legend()->findChildren<TextLabel *>(QStringLiteral("legendCount")).size(), 5);
    QTest::mouseClick(page->tiles().at(int(UsageMetric::Handoff)), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->metric() == UsageMetric::Handoff; }));
    EXPECT_EQ(page->selectedLabel(), std::nullopt);
    EXPECT_EQ(page->legend(), nullptr);
    // The keyboard chooses a tile as well.
    QTest::keyClick(page->tiles().at(int(UsageMetric::Received)), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->metric() == UsageMetric::Received; }));
    QTest::mouseClick(page->tiles().at(int(UsageMetric::Handoff)), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page->metric() == UsageMetric::Handoff; }));

    // All accounts: the sum, the bucket cleared; back to the current one.
    page->setSelectedLabel(hourLabel);
    ASSERT_NE(page->scopePicker(), nullptr);
    EXPECT_EQ(page->scopePicker()->entries().value(0).text, QStringLiteral("大安店"));
    EXPECT_EQ(page->scopePicker()->entries().value(1).text, QStringLiteral("所有帳號"));
    int before = page->readings();
    page->scopePicker()->choose(1);
    ASSERT_TRUE(readAgain(*page, before));
    EXPECT_TRUE(page->allAccounts());
    EXPECT_EQ(page->selectedLabel(), std::nullopt);
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("12"));
    before = page->readings();
    page->scopePicker()->choose(0);
    ASSERT_TRUE(readAgain(*page, before));
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("5"));

    // Another period clears the bucket too.
    page->setSelectedLabel(hourLabel);
    before = page->readings();
    QTest::mouseClick(page->periodPicker(), Qt::LeftButton, {},
                      page->periodPicker()->segmentRect(int(UsagePeriod::Week)).center());
    ASSERT_TRUE(readAgain(*page, before));
    EXPECT_EQ(page->period(), UsagePeriod::Week);
    EXPECT_EQ(page->selectedLabel(), std::nullopt);
    EXPECT_EQ(page->chart()->categories().size(), 7);
    EXPECT_EQ(page->chartCard()->titleLabel()->text(), QStringLiteral("轉人工・本週"));
}

TEST_F(UsagePageTest, OneAccountIgnoresTheAllAccountsChoice)
{
    addAccounts({QStringLiteral("大安店")});
    count(0, QStringLiteral("received"), 3);
    auto page = openPage(UsagePeriod::Today, UsageMetric::Received, std::nullopt, true);
    EXPECT_EQ(page->scopePicker(), nullptr);
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("3"));
}

TEST_F(UsagePageTest, TodaysCountersOfAnyAccountReloadKeepingBucketAndMetric)
{
    addAccounts({QStringLiteral("大安店"), QStringLiteral("信義店")});
    count(0, QStringLiteral("received"), 2);
    const QString hourLabel = QString::number(m_hour.time().hour());
    auto page = openPage(UsagePeriod::Today, UsageMetric::Replied, hourLabel);

    // The other account's counters move: read again, the choice kept.
    int before = page->readings();
    count(1, QStringLiteral("received"), 4);
    account(1).reloadStats();
    ASSERT_TRUE(TestSupport::settled(model()));
    ASSERT_TRUE(readAgain(*page, before));
    EXPECT_EQ(page->selectedLabel(), hourLabel);
    EXPECT_EQ(page->metric(), UsageMetric::Replied);

    before = page->readings();
    count(0, QStringLiteral("received"), 3);
    account(0).reloadStats();
    ASSERT_TRUE(TestSupport::settled(model()));
    ASSERT_TRUE(readAgain(*page, before));
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("5"));
    EXPECT_EQ(page->chart()->selectedLabel(), hourLabel);
}

TEST_F(UsagePageTest, AnotherCurrentAccountIsReadAndAnOvertakenAnswerIsDropped)
{
    addAccounts({QStringLiteral("大安店"), QStringLiteral("信義店")});
    count(0, QStringLiteral("received"), 2);
    count(1, QStringLiteral("received"), 9);
    UsagePage page(model());
    // Switched while the first reading is out: only the second account's
    // figures are ever shown.
    model().selectAccount(account(1).accountId());
    settle();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page.report() && !page.isReading() && !page.isBuilding(); }, 15000));
    EXPECT_GE(page.readings(), 2);
    EXPECT_EQ(tileValue(page, UsageMetric::Received), QStringLiteral("9"));
    ASSERT_NE(page.scopePicker(), nullptr);
    EXPECT_EQ(page.scopePicker()->entries().value(0).text, QStringLiteral("信義店"));
}

TEST_F(UsagePageTest, TheDemonstrationHistoryFillsEveryPeriod)
{
    addAccounts({QStringLiteral("大安店")});
    SnapshotRenderer::seedUsageHistory(*account(0).store(), 100);
    for (const UsagePeriod period : enumValues<UsagePeriod>()) {
        SCOPED_TRACE(enumToString(period).toStdString());
        auto page = openPage(period, UsageMetric::ReplyTypes);
        const UsageReport &report = *page->report();
        EXPECT_EQ(page->chart()->categories().size(), report.buckets.size());
        // The tiles, the chart's headline and the legend agree with the totals.
        EXPECT_EQ(page->chartTotal()->text(), UsageLook::format(UsageMetric::ReplyTypes, report.total(UsageMetric::ReplyTypes)));
        qint64 legend = 0;
        for (const TextLabel *label : page->legend()->findChildren<TextLabel *>(QStringLiteral("legendCount")))
            legend += label->text().toLongLong();
        EXPECT_EQ(double(legend), report.total(UsageMetric::ReplyTypes).value_or(-1));
        // The table: newest first, only buckets that have begun.
        const QList<UsageBucket> rows = DetailTableCard::rows(report);
        for (qsizetype i = 1; i < rows.size(); ++i)
            EXPECT_GT(rows.at(i - 1).start, rows.at(i).start);
        for (const UsageBucket &bucket : rows)
            EXPECT_FALSE(bucket.isFuture);
    }
}

TEST(UsageChartRules, AxisLabelsByPeriod)
{
    const auto shown = [](UsagePeriod period, int count) {
        QList<int> indices;
        for (int i = 0; i < count; ++i) {
            if (UsageChart::labelShown(period, i))
                indices << i;
        }
        return indices;
    };
    EXPECT_EQ(shown(UsagePeriod::Today, 24), (QList<int>{0, 3, 6, 9, 12, 15, 18, 21}));
    EXPECT_EQ(shown(UsagePeriod::Month, 31), (QList<int>{0, 4, 9, 14, 19, 24, 29}));
    EXPECT_EQ(shown(UsagePeriod::Week, 7).size(), 7);
    EXPECT_EQ(shown(UsagePeriod::Year, 12).size(), 12);
}

UsageReport reportOf(UsagePeriod period, QList<QMap<QString, qint64>> counts, int future = 0)
{
    UsageReport report;
    report.period = period;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        UsageBucket bucket;
        bucket.key = QString::number(i);
        bucket.label = QString::number(i);
        bucket.fullLabel = QStringLiteral("%1:00–%2:00").arg(i, 2, 10, QLatin1Char('0')).arg(i + 1, 2, 10, QLatin1Char('0'));
        bucket.start = QDateTime(QDate(2024, 3, 13), QTime(int(i), 0));
        bucket.isFuture = i >= counts.size() - future;
        bucket.counts = counts.at(i);
        for (auto it = bucket.counts.begin(); it != bucket.counts.end(); ++it)
            report.totals[it.key()] += it.value();
        report.buckets << bucket;
    }
    return report;
}

TEST_F(UsagePageTest, ChartMarksDimmingAndTooltips)
{
    const UsageReport report = reportOf(
        UsagePeriod::Today,
        {{{u"pushAuto"_qs, 1}, {u"pushManual"_qs, 2}, {u"pushNotify"_qs, 3}, {u"pushBroadcast"_qs, 40}},
         {},
         {{u"elapsedMs"_qs, 4720}, {u"elapsedCount"_qs, 2}},
         {}},
        1);
    UsageChart push(report, UsageMetric::Push);
    push.setSelectedLabel(u"0"_qs);
    EXPECT_EQ(push.barOpacity(0), 1.0);
    EXPECT_DOUBLE_EQ(push.barOpacity(1), 0.55);
    ASSERT_NE(push.tooltip(), nullptr);
    EXPECT_EQ(push.tooltip()->rows(),
              (QStringList{u"00:00–01:00"_qs, u"自動回覆備援 1"_qs, u"店家手動回覆 2"_qs, u"轉人工通知 3"_qs, u"群發 40"_qs,
                           u"合計 46"_qs}));
    push.setSelectedLabel(std::nullopt);
    EXPECT_EQ(push.tooltip(), nullptr);
    EXPECT_EQ(push.barOpacity(1), 1.0);
    // A label no bucket has marks nothing.
    push.setSelectedLabel(u"九"_qs);
    EXPECT_EQ(push.tooltip(), nullptr);

    // Response time: only the hours with answers that have begun have a place.
    UsageChart seconds(report, UsageMetric::ResponseTime);
    EXPECT_EQ(seconds.categories(), QStringList{u"2"_qs});
    seconds.setSelectedLabel(u"2"_qs);
    ASSERT_NE(seconds.tooltip(), nullptr);
    EXPECT_EQ(seconds.tooltip()->rows().value(1), QStringLiteral("平均回應 2.4 秒"));
    EXPECT_EQ(seconds.pointSize(0), 46);

    // Hovering picks the bucket under the pointer; leaving clears it.
    UsageChart received(reportOf(UsagePeriod::Today, {{{u"received"_qs, 3}}, {{u"received"_qs, 1}}}),
                        UsageMetric::Received);
    received.resize(600, 260);
    received.show();
    QSignalSpy picked(&received, &UsageChart::selectedLabelPicked);
    // As the page does: the pick becomes the chart's selection.
    QObject::connect(&received, &UsageChart::selectedLabelPicked, &received, &UsageChart::setSelectedLabel);
    const QRectF plot = received.chart()->plotArea();
    const QPoint right = received.mapFromScene(QPointF(plot.right() - 5, plot.center().y()));
    QMouseEvent move(QEvent::MouseMove, right, received.mapToGlobal(right), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(received.viewport(), &move);
    ASSERT_GE(picked.size(), 1);
    EXPECT_EQ(picked.last().at(0).value<std::optional<QString>>(), std::optional<QString>(u"1"_qs));
    EXPECT_NE(received.tooltip(), nullptr);
    EXPECT_DOUBLE_EQ(received.barOpacity(0), 0.55);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&received, &leave);
    EXPECT_EQ(picked.last().at(0).value<std::optional<QString>>(), std::nullopt);
    EXPECT_EQ(received.tooltip(), nullptr);
    EXPECT_EQ(received.barOpacity(0), 1.0);
}

TEST(UsageFigures, BadgesRatesAndFormats)
{
    struct Case
    {
        double change;
        const char16_t *symbol;
        const char16_t *amount;
    };
    const Case cases[] = {
        {0.034, u"arrow.up.right", u"3.4%"}, {-0.25, u"arrow.down.right", u"25%"},
        {0.0999, u"arrow.up.right", u"10.0%"}, {0.1, u"arrow.up.right", u"10%"},
        {0.0004, u"equal", u"0.0%"}, {0, u"equal", u"0.0%"},
        {-0.0005, u"equal", u"0.1%"}, {-1, u"arrow.down.right", u"100%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        EXPECT_EQ(ChangeBadge::symbolFor(c.change), QString::fromUtf16(c.symbol));
        EXPECT_EQ(ChangeBadge::amountText(c.change), QString::fromUtf16(c.amount));
    }
    EXPECT_EQ(ChangeBadge(0.034, u"上週同期"_qs, true).text(), QStringLiteral("3.4%較上週同期"));
    EXPECT_EQ(ChangeBadge(std::nullopt, u"昨日同時段"_qs, false).text(), QStringLiteral("昨日同時段無資料"));

    EXPECT_EQ(UsageLook::format(UsageMetric::ResponseTime, 12.34), QStringLiteral("12.3"));
    EXPECT_EQ(UsageLook::format(UsageMetric::Received, 1234.9), QLocale().toString(1234));
    EXPECT_EQ(UsageLook::format(UsageMetric::Received, std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(MetricTile::rateText(0.835), QStringLiteral("自動處理率 84%"));
    EXPECT_EQ(UsageLook::percent(0.125), QStringLiteral("13%"));

    EXPECT_EQ(HighlightsCard::ratio(3, 0), QStringLiteral("—"));
    EXPECT_EQ(HighlightsCard::ratio(std::nullopt, 8), QStringLiteral("0%"));
    EXPECT_EQ(HighlightsCard::ratio(1, 8), QStringLiteral("13%"));
    EXPECT_EQ(HighlightsCard::rating(0, 0), QStringLiteral("尚未評分"));
    EXPECT_EQ(HighlightsCard::rating(1, 0), QStringLiteral("👍 1・👎 0・好評 100%"));
    EXPECT_EQ(HighlightsCard::rating(3, 1), QStringLiteral("👍 3・👎 1・好評 75%"));
    // The busiest bucket: the earlier of two equal ones; none without messages.
    const UsageReport tie = reportOf(UsagePeriod::Today, {{}, {{u"received"_qs, 4}}, {{u"received"_qs, 4}}});
    EXPECT_EQ(HighlightsCard::peak(tie), QStringLiteral("01:00–02:00・4 則"));
    EXPECT_EQ(HighlightsCard::peak(reportOf(UsagePeriod::Today, {{}, {}})), QStringLiteral("—"));
    EXPECT_EQ(HighlightsCard::peakLabel(UsagePeriod::Year), QStringLiteral("最忙月份"));
}

TEST_F(UsagePageTest, TheTableAndTheCsvReadBack)
{
    addAccounts({QStringLiteral("大安店")});
    const UsageReport report = reportOf(
        UsagePeriod::Today,
        {{}, {{u"received"_qs, 3}, {u"pushAuto"_qs, 1}, {u"pushBroadcast"_qs, 2}},
         {{u"received"_qs, 1}, {u"elapsedMs"_qs, 4720}, {u"elapsedCount"_qs, 2}}, {{u"received"_qs, 9}}},
        1);
    // Today's table leaves out empty hours and the hour to come, newest first.
    const QList<UsageBucket> rows = DetailTableCard::rows(report);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).key, u"2"_qs);
    EXPECT_EQ(DetailTableCard::value(rows.at(0), u"rt"_qs), QStringLiteral("2.4s"));
    EXPECT_EQ(DetailTableCard::value(rows.at(1), u"rt"_qs), QStringLiteral("—"));
    EXPECT_EQ(DetailTableCard::value(rows.at(1), u"push"_qs), QStringLiteral("3"));
    EXPECT_EQ(DetailTableCard::suggestedFileName(UsagePeriod::Month), QStringLiteral("Vorsk 使用量-本月.csv"));

    QTemporaryDir dir;
    const QString path = dir.filePath(u"usage.csv"_qs);
    QString proposed;
    DetailTableCard::setSavePanel([&](const QString &name) -> std::optional<QString> {
        proposed = name;
        return path;
    });
    DetailTableCard card(model(), report, DetailTableCard::standardColumns());
    QSignalSpy finished(&card, &DetailTableCard::exportFinished);
    QTest::mouseClick(card.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished.first().at(0).toBool());
    EXPECT_EQ(proposed, QStringLiteral("Vorsk 使用量-本日.csv"));
    EXPECT_TRUE(card.failureLabel()->isHidden());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.endsWith('\n'));
    EXPECT_FALSE(bytes.contains('\r'));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u'\n');
    // Every hour that has begun, oldest first, empty ones included.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QStringLiteral(R"("時段","收到","已回覆","FAQ","AI 生成","轉人工","推播","平均回應")"));
    EXPECT_EQ(lines.at(1), QStringLiteral(R"("00:00–01:00","0","0","0","0","0","0","—")"));
    EXPECT_EQ(lines.at(2), QStringLiteral(R"("01:00–02:00","3","0","0","0","0","3","—")"));
    EXPECT_EQ(lines.at(3), QStringLiteral(R"("02:00–03:00","1","0","0","0","0","0","2.4s")"));

    // A label a spreadsheet would read as a formula is written as text.
    UsageReport odd = reportOf(UsagePeriod::Year, {{{u"received"_qs, 1}}});
    odd.buckets[0].fullLabel = u"=HYPERLINK(\"x\")"_qs;
    EXPECT_EQ(DetailTableCard::csvLines(odd, DetailTableCard::standardColumns()).value(1).section(u',', 0, 0),
              QStringLiteral(R"q("'=HYPERLINK(""x"")")q"));

    // A file that cannot be written: the card says so and nothing is left behind.
    const QString blocked = dir.filePath(u"missing/usage.csv"_qs);
    DetailTableCard::setSavePanel([&](const QString &) -> std::optional<QString> { return blocked; });
    QTest::mouseClick(card.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_FALSE(card.failureLabel()->isHidden());
    EXPECT_TRUE(card.failureLabel()->text().startsWith(QStringLiteral("使用量沒有匯出：")));
    EXPECT_FALSE(QFile::exists(blocked));
    // A cancelled panel writes nothing and shows nothing new.
    DetailTableCard::setSavePanel([](const QString &) -> std::optional<QString> { return std::nullopt; });
    QTest::mouseClick(card.exportButton(), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 3);
    EXPECT_FALSE(finished.last().at(0).toBool());
}

TEST_F(UsagePageTest, ReplyMixListsEveryTypeWithItsShare)
{
    const UsageReport report =
        reportOf(UsagePeriod::Month, {{{u"faq"_qs, 3}, {u"generated"_qs, 1}, {u"received"_qs, 8}}});
    ReplyMixCard card(report, UsageMetric::ReplyTypes);
    EXPECT_EQ(card.total(), 4);
    EXPECT_EQ(card.subtitleLabel()->text(), QStringLiteral("本月所有自動回覆"));
    EXPECT_EQ(card.legendRows(), (QStringList{u"FAQ 直答 3 75%"_qs, u"AI 生成 1 25%"_qs, u"問候 0 0%"_qs,
                                              u"轉人工 0 0%"_qs, u"查無資料 0 0%"_qs}));
    EXPECT_EQ(card.emptyState(), nullptr);
}

TEST_F(UsagePageTest, AnotherPeriodOrReadingIsShownInTheSameParts)
{
    addAccounts({QStringLiteral("大安店")});
    SnapshotRenderer::seedUsageHistory(*account(0).store(), 100);
    auto page = openPage(UsagePeriod::Today, UsageMetric::Received);
    expectAgrees(*page);
    const QList<MetricTile *> tiles = page->tiles();
    UsageChart *const chart = page->chart();
    QAbstractSeries *const bars = chart->chart()->series().value(0);
    ReplyMixCard *const mix = page->replyMixCard();
    HighlightsCard *const highlights = page->highlightsCard();
    DetailTableCard *const table = page->detailCard();
    for (const UsagePeriod period : {UsagePeriod::Month, UsagePeriod::Week, UsagePeriod::Year, UsagePeriod::Today}) {
        SCOPED_TRACE(enumToString(period).toStdString());
        const int before = page->readings();
        page->setPeriod(period);
        ASSERT_TRUE(readAgain(*page, before));
        expectAgrees(*page);
        // Shown in place: the same tiles, chart (with its series), cards and table.
        EXPECT_EQ(page->tiles(), tiles);
        EXPECT_EQ(page->chart(), chart);
        EXPECT_EQ(chart->chart()->series().value(0), bars);
        EXPECT_EQ(page->replyMixCard(), mix);
        EXPECT_EQ(page->highlightsCard(), highlights);
        EXPECT_EQ(page->detailCard(), table);
        EXPECT_EQ(shownCells(*table), table->cells());
    }
    // Another metric: the chart's series change, the figures agree.
    for (const UsageMetric metric : {UsageMetric::ReplyTypes, UsageMetric::ResponseTime, UsageMetric::Push,
                                     UsageMetric::Handoff}) {
        SCOPED_TRACE(enumToString(metric).toStdString());
        page->selectMetricInMenu(metric);
        ASSERT_TRUE(shown(*page));
        expectAgrees(*page);
        EXPECT_EQ(page->chart(), chart);
    }
}

namespace {

// Counts the moves and resizes of the widgets it watches.
class GeometryWatch final : public QObject
{
public:
    explicit GeometryWatch(const QList<QWidget *> &widgets)
    {
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    QStringList changed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            changed << watched->objectName() + (event->type() == QEvent::Move ? u" moved"_qs : u" resized"_qs);
        return false;
    }
};

} // namespace

TEST_F(UsagePageTest, ASwitchThatChangesThePagesLengthLeavesWhatLiesAboveTheTableInPlace)
{
    // In a window that the week's page fits and the month's does not: the
    // table grows and shrinks across the window's height.
    addAccounts({QStringLiteral("大安店")});
    SnapshotRenderer::seedUsageHistory(*account(0).store(), 100);
    auto page = openPage(UsagePeriod::Week, UsageMetric::Received);
    page->resize(1000, 1700);
    page->show();
    ASSERT_TRUE(shown(*page));
    QScrollBar *const bar = page->scrollArea()->verticalScrollBar();
    QWidget *const viewport = page->scrollArea()->viewport();
    QWidget *const tiles = page->tiles().first()->parentWidget();
    QWidget *const pair = page->replyMixCard()->parentWidget();
    pair->setObjectName(QStringLiteral("pair"));
    // Whatever the last part's change still lays out belongs to the opening.
    QCoreApplication::processEvents();
    GeometryWatch watch({viewport, tiles, page->chartCard(), pair});
    bool fitted = bar->maximum() == 0;
    bool overflowed = bar->maximum() > 0;
    for (const UsagePeriod period : {UsagePeriod::Month, UsagePeriod::Week, UsagePeriod::Year, UsagePeriod::Month,
                                     UsagePeriod::Today, UsagePeriod::Week}) {
        SCOPED_TRACE(enumToString(period).toStdString());
        const int before = page->readings();
        page->setPeriod(period);
        ASSERT_TRUE(readAgain(*page, before));
        QCoreApplication::processEvents();
        expectAgrees(*page);
        fitted = fitted || bar->maximum() == 0;
        overflowed = overflowed || bar->maximum() > 0;
    }
    // Both lengths were shown, and neither the viewport (no scroll bar came or
    // went) nor the parts above the table moved or changed size: a switch
    // paints what changed, not the page.
    EXPECT_TRUE(fitted);
    EXPECT_TRUE(overflowed);
    EXPECT_TRUE(watch.changed.isEmpty()) << watch.changed.join(u", ").toStdString();
}

// The reply types' tile ends with the automation rate while the report has
// one and with the change against the previous period otherwise. A reading
// that brings the other line changes nothing of the tile's size or place, nor
// of what lies beside and below it, not even for a moment (a widget shown
// lays out its parents at once, so both lines shown together would grow the
// row of tiles and move the page below it before the other went).
TEST(UsageFigures, AReadingThatSwapsTheReplyTilesLastLineMovesNothing)
{
    const UsageReport without = reportOf(UsagePeriod::Today, {{}, {}});
    UsageReport rated = reportOf(UsagePeriod::Today, {{{u"received"_qs, 4}, {u"faq"_qs, 3}}, {}});
    rated.previousTotals = {{u"received"_qs, 2}};
    ASSERT_TRUE(rated.automationRate().has_value());
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *tile = new MetricTile(UsageMetric::ReplyTypes, without, false);
    tile->setObjectName(QStringLiteral("tile"));
    auto *below = new QWidget;
    below->setObjectName(QStringLiteral("below"));
    below->setFixedHeight(40);
    column->addWidget(tile);
    column->addWidget(below);
    column->addStretch(1);
    window.resize(320, 400);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_NE(tile->changeBadge(), nullptr);
    GeometryWatch watch({tile, below});
    for (const UsageReport *report : {&std::as_const(rated), &without, &std::as_const(rated)}) {
        tile->setReport(*report);
        EXPECT_EQ(tile->changeBadge() == nullptr, report == &rated);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(watch.changed.isEmpty()) << watch.changed.join(u", ").toStdString();
}

TEST_F(UsagePageTest, CountersThatCannotBeReadAreShownAsAFailureWithARetry)
{
    addAccounts({QStringLiteral("大安店")});
    count(0, QStringLiteral("received"), 4);
    auto page = openPage(UsagePeriod::Today, UsageMetric::Received);
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("4"));
    // The counters' tables go away under the store.
    const auto moveCounters = [&](bool away) {
        return account(0).store()->dbQueue().write([away](SqlConnection &db) {
            db.execute(away ? u"ALTER TABLE stat_hour RENAME TO stat_hour_kept"_qs
                            : u"ALTER TABLE stat_hour_kept RENAME TO stat_hour"_qs);
            db.execute(away ? u"ALTER TABLE stat_event RENAME TO stat_event_kept"_qs
                            : u"ALTER TABLE stat_event_kept RENAME TO stat_event"_qs);
        });
    };
    ASSERT_TRUE(moveCounters(true));
    const int before = page->readings();
    page->setPeriod(UsagePeriod::Week);
    ASSERT_TRUE(readAgain(*page, before));
    // Not zeros and "這段期間還沒有資料": the failure, and no figures at all.
    ASSERT_TRUE(page->failure().has_value());
    EXPECT_EQ(*page->failure(), ErrorText::store(SQLITE_ERROR, ErrorText::StoreAccess::Read));
    EXPECT_FALSE(page->report().has_value());
    EXPECT_TRUE(page->tiles().isEmpty());
    EXPECT_EQ(page->detailCard(), nullptr);
    ASSERT_NE(page->loadingCard(), nullptr);
    auto *state = page->loadingCard()->findChild<EmptyState *>(QStringLiteral("usageLoadingState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleLabel()->text(), QStringLiteral("讀不到使用量"));
    ASSERT_NE(state->messageLabel(), nullptr);
    EXPECT_EQ(state->messageLabel()->text(), *page->failure());
    ASSERT_NE(page->retryButton(), nullptr);

    // Readable again: the retry shows the week's figures.
    ASSERT_TRUE(moveCounters(false));
    const int failed = page->readings();
    page->retryButton()->click();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return page->readings() > failed && !page->isReading() && !page->isBuilding() && page->report(); },
        15000));
    EXPECT_FALSE(page->failure().has_value());
    EXPECT_EQ(page->retryButton(), nullptr);
    expectAgrees(*page);
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("4"));
}

TEST_F(UsagePageTest, AReadingOrAChoiceThatComesWhilePartsArePendingIsWhatEveryPartShows)
{
    addAccounts({QStringLiteral("大安店")});
    count(0, QStringLiteral("received"), 4);
    count(0, QStringLiteral("pushAuto"), 2);
    auto page = openPage(UsagePeriod::Today, UsageMetric::Received);
    const int before = page->readings();
    page->setPeriod(UsagePeriod::Week);
    // One turn of the event loop at a time, up to the week's reading taken in:
    // its parts are laid in over the next turns.
    QElapsedTimer waited;
    waited.start();
    while (page->report()->period != UsagePeriod::Week && waited.elapsed() < 15000)
        QCoreApplication::processEvents();
    ASSERT_EQ(page->report()->period, UsagePeriod::Week);
    EXPECT_TRUE(page->isBuilding());
    // Meanwhile the counters move and the user picks another metric.
    count(0, QStringLiteral("received"), 3);
    account(0).reloadStats();
    page->selectMetricTile(UsageMetric::Push);
    ASSERT_TRUE(TestSupport::settled(model()));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return page->readings() > before + 1 && !page->isReading() && !page->isBuilding()
                && page->report()->total(UsageMetric::Received) == 7;
        },
        15000));
    EXPECT_EQ(page->metric(), UsageMetric::Push);
    expectAgrees(*page);
    EXPECT_EQ(tileValue(*page, UsageMetric::Received), QStringLiteral("7"));
}

TEST_F(UsagePageTest, TheTableAndTheChartTakeAnotherReportInPlace)
{
    addAccounts({QStringLiteral("大安店")});
    const UsageReport two = reportOf(UsagePeriod::Today, {{{u"received"_qs, 3}}, {{u"received"_qs, 1}}});
    const UsageReport four = reportOf(
        UsagePeriod::Today, {{{u"received"_qs, 2}}, {{u"received"_qs, 5}}, {{u"faq"_qs, 1}}, {{u"received"_qs, 8}}});
    const UsageReport none = reportOf(UsagePeriod::Today, {{}, {}});
    DetailTableCard card(model(), two, DetailTableCard::standardColumns());
    card.resize(800, 600);
    card.show();
    // A failed export's line stays while the figures change under it.
    QTemporaryDir dir;
    DetailTableCard::setSavePanel([&](const QString &) -> std::optional<QString> { return dir.filePath(u"no/such.csv"_qs); });
    QSignalSpy finished(&card, &DetailTableCard::exportFinished);
    QTest::mouseClick(card.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.size() == 1; }));
    ASSERT_FALSE(card.failureLabel()->isHidden());
    for (const UsageReport *report : {&four, &two, &none, &four}) {
        card.setReport(*report);
        const DetailTableCard fresh(model(), *report, DetailTableCard::standardColumns());
        EXPECT_EQ(card.cells(), fresh.cells());
        EXPECT_EQ(shownCells(card), card.cells());
        EXPECT_EQ(card.emptyState() != nullptr, fresh.emptyState() != nullptr);
        EXPECT_FALSE(card.failureLabel()->isHidden());
    }

    // The chart: the same series for the same metric, the notice with the
    // figures, the chosen bucket's tooltip with the new report's figures.
    UsageChart chart(two, UsageMetric::Received);
    QAbstractSeries *const bars = chart.chart()->series().value(0);
    chart.setSelectedLabel(u"1"_qs);
    ASSERT_NE(chart.tooltip(), nullptr);
    EXPECT_EQ(chart.tooltip()->rows().value(1), QStringLiteral("收到訊息 1"));
    chart.setReport(four, UsageMetric::Received);
    EXPECT_EQ(chart.chart()->series().value(0), bars);
    EXPECT_EQ(chart.categories(), (QStringList{u"0"_qs, u"1"_qs, u"2"_qs, u"3"_qs}));
    ASSERT_NE(chart.tooltip(), nullptr);
    EXPECT_EQ(chart.tooltip()->rows().value(1), QStringLiteral("收到訊息 5"));
    EXPECT_DOUBLE_EQ(chart.barOpacity(0), 0.55);
    EXPECT_EQ(chart.emptyNotice(), nullptr);
    chart.setReport(none, UsageMetric::Received);
    EXPECT_NE(chart.emptyNotice(), nullptr);
    chart.setReport(four, UsageMetric::ResponseTime);
    EXPECT_TRUE(chart.categories().isEmpty());
    EXPECT_NE(chart.emptyNotice(), nullptr);
    chart.setReport(two, UsageMetric::Received);
    EXPECT_EQ(chart.categories().size(), 2);
    EXPECT_EQ(chart.emptyNotice(), nullptr);
    EXPECT_DOUBLE_EQ(chart.barOpacity(0), 0.55);
}

} // namespace
