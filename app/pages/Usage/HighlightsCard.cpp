/*
 * Shows eight summary figures of a usage report as captioned rows. The constructor lays the rows
 * out once and setReport() fills them, then and for later reports, so the widgets stay and only
 * what they show changes. The captions, m_rows and m_values share one index, and three places
 * depend on it: row 0 holds the bar with its rate, row 2 has a caption that follows the period,
 * and row 6 holds the rating label. Reordering the rows therefore means changing the constructor
 * and setReport() together.
 */
#include "app/pages/Usage/HighlightsCard.h"

#include "app/pages/Usage/UsageLook.h"
#include "app/ui/CardDivider.h"
#include "app/ui/ElidedLabel.h"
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
        // QProgressBar holds whole numbers, so the share is kept in thousandths.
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
        // QProgressBar reports one below its minimum until a value is set, so the share can be
        // negative; the check that follows then leaves the bare track.
        const qreal share = maximum() > 0 ? qreal(value() - minimum()) / qreal(maximum() - minimum()) : 0;
        if (share <= 0)
            return;
        QPainterPath fill;
        QRectF filled = box;
        // At least as wide as it is high, so a tiny share still shows as a round dot: 1% of 90
        // would be 0.9 wide and becomes 6.
        filled.setWidth(std::max(box.height(), box.width() * share));
        fill.addRoundedRect(filled, box.height() / 2, box.height() / 2);
        painter.fillPath(fill, Theme::line().resolve());
    }
};

struct Line
{
    QString label;
    QString symbol;
};

// A kind the report does not list counts as 0.
qint64 totalOf(const UsageReport &report, const char16_t *kind)
{
    return report.totals.value(QString::fromUtf16(kind), 0);
}

} // namespace

// Needing a total of at least 1 rules out a division by zero, while a missing part counts as 0.
// Thus 3 of 12 passes 0.25 to the percent formatter, and 0 of 0 gives a dash.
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
        // Strictly greater, so the earliest of equal buckets wins: with 4, 9 and 9 the second is
        // named. The first bucket is taken even with 0 received, which is why the count is checked
        // again after the loop.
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
    // Without votes there is no share to work out, and the division below would be by zero. With 8
    // up and 2 down it is 0.8.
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
    // Reached only by a value outside the four periods.
    return {};
}

HighlightsCard::HighlightsCard(const UsageReport &report, QWidget *parent)
    : Card(Header{tr("重點摘要"), std::nullopt, QStringLiteral("sparkle.magnifyingglass"), namedColor(NamedColor::Teal)},
           parent)
{
    setObjectName(QStringLiteral("highlightsCard"));
    auto *rateBox = new QWidget;
    auto *rateRow = new QHBoxLayout(rateBox);
    rateRow->setContentsMargins(0, 0, 0, 0);
    rateRow->setSpacing(8);
    m_bar = new ShareBar;
    m_bar->setObjectName(QStringLiteral("automationBar"));
    rateRow->addWidget(m_bar, 0, Qt::AlignVCenter);
    m_rateLabel = new TextLabel(QString(), 13);
    // A fixed width keeps the bar in place when the rate's text grows or shrinks.
    m_rateLabel->setFixedWidth(40);
    m_rateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rateRow->addWidget(m_rateLabel);
    m_ratingLabel = new TextLabel(QString(), 13);

    const Line lines[] = {
        {tr("自動處理率"), QStringLiteral("wand.and.stars")},
        {tr("轉人工比例"), QStringLiteral("person.fill")},
        {peakLabel(report.period), QStringLiteral("flame.fill")},
        {tr("平均回應時間"), QStringLiteral("timer")},
        {tr("推播（計入額度）"), QStringLiteral("bell.fill")},
        {tr("Reply 回覆（免費）"), QStringLiteral("arrowshape.turn.up.left.fill")},
        {tr("店家評分"), QStringLiteral("hand.thumbsup.fill")},
        {tr("預約成立"), QStringLiteral("calendar.badge.checkmark")},
    };
    bool first = true;
    for (qsizetype i = 0; i < qsizetype(std::size(lines)); ++i) {
        if (!first)
            addRow(new CardDivider(18));
        first = false;
        // Rows 0 and 6 get widgets made above, which setReport() updates through their own
        // members; the others start with an empty text that it fills in.
        auto *row = i == 0   ? new InfoRow(lines[i].label, lines[i].symbol, rateBox)
                    : i == 6 ? new InfoRow(lines[i].label, lines[i].symbol, m_ratingLabel)
                             : new InfoRow(lines[i].label, lines[i].symbol, QString());
        m_rows << row;
        addRow(row);
    }
    setReport(report);
}

void HighlightsCard::setReport(const UsageReport &report)
{
    const std::optional<double> rate = report.automationRate();
    // Rounded to the bar's thousandths, so 0.8736 becomes 874. A missing rate empties the bar just
    // as a rate of 0 does; the dash beside it tells the two apart.
    m_bar->setValue(int(std::lround(rate.value_or(0) * 1000)));
    const QString rateText = rate ? UsageLook::percent(*rate) : QStringLiteral("—");
    const std::optional<double> seconds = report.total(UsageMetric::ResponseTime);
    const qint64 up = totalOf(report, u"ratingUp");
    const qint64 down = totalOf(report, u"ratingDown");
    const QString ratingText = rating(up, down);
    // In the order of the constructor's captions. Places 0 and 6 are filled too, although their
    // labels are set apart, so the list stays complete and its indexes match m_rows.
    m_values = QStringList{
        rateText,
        ratio(totalOf(report, u"handoff"), totalOf(report, u"received")),
        peak(report),
        seconds ? UsageLook::oneDecimal(*seconds) + tr(" 秒") : QStringLiteral("—"),
        QString::number(qint64(report.total(UsageMetric::Push).value_or(0))) + tr(" 則"),
        QString::number(totalOf(report, u"viaReply")) + tr(" 則"),
        ratingText,
        QString::number(totalOf(report, u"booking")) + tr(" 筆"),
    };
    // Only what changed is set, and so painted again.
    if (m_rateLabel->text() != rateText)
        m_rateLabel->setText(rateText);
    if (m_ratingLabel->text() != ratingText)
        m_ratingLabel->setText(ratingText);
    // The grey tone marks a text that stands in for a rating; one vote either way brings back the
    // normal colour.
    const DynamicColor ratingTone =
        up + down == 0 ? namedColor(NamedColor::SecondaryText) : namedColor(NamedColor::PrimaryText);
    if (!(m_ratingLabel->color() == ratingTone))
        m_ratingLabel->setColor(ratingTone);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i == 0 || i == 6)
            continue;
        // The cast relies on the skip above: rows 0 and 6 carry a plain box and a TextLabel
        // instead of the row's own value label.
        auto *value = static_cast<ElidedLabel *>(m_rows.at(i)->value());
        if (value->text() != m_values.at(i))
            value->setText(m_values.at(i));
    }
    // The busiest bucket's caption follows the period; a caption keeps its
    // whole text.
    ElidedLabel *caption = m_rows.at(2)->label();
    // Week and month share a caption, so switching between them sets nothing.
    if (caption->text() != peakLabel(report.period)) {
        caption->setText(peakLabel(report.period));
        // Measured after the new text is set, because the size hint follows the text; the old
        // minimum could be too narrow for a longer caption.
        caption->setMinimumWidth(caption->sizeHint().width());
    }
}

} // namespace OstrelApp
