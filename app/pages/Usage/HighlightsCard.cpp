#include "app/pages/Usage/HighlightsCard.h"

#include "app/pages/Usage/UsageLook.h"
#include "app/ui/CardDivider.h"
#include "app/ui/InfoRow.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// A thin bar in the kit's look: a faint track and the filled share in the
// brand colour.
class ShareBar final : public QProgressBar
{
public:
    ShareBar()
    {
        setRange(0, 1000);
        setTextVisible(false);
        setFixedSize(90, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        QPainterPath track;
        track.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(track, namedColor(NamedColor::PrimaryText).withOpacity(0.1).resolve());
        const qreal share = maximum() > 0 ? qreal(value() - minimum()) / qreal(maximum() - minimum()) : 0;
        if (share <= 0)
            return;
        QPainterPath fill;
        QRectF filled = box;
        filled.setWidth(std::max(box.height(), box.width() * share));
        fill.addRoundedRect(filled, box.height() / 2, box.height() / 2);
        painter.fillPath(fill, Theme::line().resolve());
    }
};

qint64 totalOf(const UsageReport &report, const char16_t *kind)
{
    return report.totals.value(QString::fromUtf16(kind), 0);
}

} // namespace

QString HighlightsCard::ratio(std::optional<qint64> part, std::optional<qint64> total)
{
    if (!total || *total < 1)
        return QStringLiteral("—");
    return UsageLook::percent(double(part.value_or(0)) / double(*total));
}

QString HighlightsCard::peak(const UsageReport &report)
{
    const UsageBucket *busiest = nullptr;
    qint64 most = 0;
    for (const UsageBucket &bucket : report.buckets) {
        const qint64 received = bucket.counts.value(QStringLiteral("received"), 0);
        if (!busiest || received > most) {
            busiest = &bucket;
            most = received;
        }
    }
    if (!busiest || most <= 0)
        return QStringLiteral("—");
    return busiest->fullLabel + tr("・") + QString::number(most) + tr(" 則");
}

QString HighlightsCard::rating(qint64 up, qint64 down)
{
    if (up + down == 0)
        return tr("尚未評分");
    return QStringLiteral("👍 ") + QString::number(up) + QStringLiteral("・👎 ") + QString::number(down)
        + tr("・好評 ") + UsageLook::percent(double(up) / double(up + down));
}

QString HighlightsCard::peakLabel(UsagePeriod period)
{
    switch (period) {
    case UsagePeriod::Today:
        return tr("最忙時段");
    case UsagePeriod::Week:
    case UsagePeriod::Month:
        return tr("最忙的一天");
    case UsagePeriod::Year:
        return tr("最忙月份");
    }
    return {};
}

HighlightsCard::HighlightsCard(const UsageReport &report, QWidget *parent)
    : Card(Header{tr("重點摘要"), std::nullopt, QStringLiteral("sparkle.magnifyingglass"), namedColor(NamedColor::Teal)},
           parent)
{
    setObjectName(QStringLiteral("highlightsCard"));
    const std::optional<double> rate = report.automationRate();
    auto *rateBox = new QWidget;
    auto *rateRow = new QHBoxLayout(rateBox);
    rateRow->setContentsMargins(0, 0, 0, 0);
    rateRow->setSpacing(8);
    m_bar = new ShareBar;
    m_bar->setObjectName(QStringLiteral("automationBar"));
    m_bar->setValue(int(std::lround(rate.value_or(0) * 1000)));
    rateRow->addWidget(m_bar, 0, Qt::AlignVCenter);
    const QString rateText = rate ? UsageLook::percent(*rate) : QStringLiteral("—");
    auto *rateLabel = new TextLabel(rateText, 13);
    rateLabel->setFixedWidth(40);
    rateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rateRow->addWidget(rateLabel);

    const std::optional<double> seconds = report.total(UsageMetric::ResponseTime);
    const qint64 up = totalOf(report, u"ratingUp");
    const qint64 down = totalOf(report, u"ratingDown");
    const QString ratingText = rating(up, down);
    auto *ratingLabel = new TextLabel(ratingText, 13, QFont::Normal,
                                      up + down == 0 ? namedColor(NamedColor::SecondaryText)
                                                     : namedColor(NamedColor::PrimaryText));

    struct Line
    {
        QString label;
        QString symbol;
        QString text;
        QWidget *widget = nullptr;
    };
    const Line lines[] = {
        {tr("自動處理率"), QStringLiteral("wand.and.stars"), rateText, rateBox},
        {tr("轉人工比例"), QStringLiteral("person.fill"),
         ratio(totalOf(report, u"handoff"), totalOf(report, u"received")), nullptr},
        {peakLabel(report.period), QStringLiteral("flame.fill"), peak(report), nullptr},
        {tr("平均回應時間"), QStringLiteral("timer"),
         seconds ? UsageLook::oneDecimal(*seconds) + tr(" 秒") : QStringLiteral("—"), nullptr},
        {tr("推播（計入額度）"), QStringLiteral("bell.fill"),
         QString::number(qint64(report.total(UsageMetric::Push).value_or(0))) + tr(" 則"), nullptr},
        {tr("Reply 回覆（免費）"), QStringLiteral("arrowshape.turn.up.left.fill"),
         QString::number(totalOf(report, u"viaReply")) + tr(" 則"), nullptr},
        {tr("店家評分"), QStringLiteral("hand.thumbsup.fill"), ratingText, ratingLabel},
        {tr("預約成立"), QStringLiteral("calendar.badge.checkmark"),
         QString::number(totalOf(report, u"booking")) + tr(" 筆"), nullptr},
    };
    bool first = true;
    for (const Line &line : lines) {
        if (!first)
            addRow(new CardDivider(18));
        first = false;
        auto *row = line.widget ? new InfoRow(line.label, line.symbol, line.widget)
                                : new InfoRow(line.label, line.symbol, line.text);
        m_rows << row;
        m_values << line.text;
        addRow(row);
    }
}

} // namespace OstrelApp
