/*
 * Builds and paints the small panel that lists one chart bucket's figures. The constructor lays
 * everything out once: it picks the rows from the metric and hands each to row(), which adds the
 * widgets and records the same text in m_rows. A tooltip is thus tied to the bucket it was made
 * with, and another bucket needs a new one. Painting draws just the frame and its shadow, within
 * the margins the layout leaves free.
 */
#include "app/pages/Usage/ChartTooltip.h"

#include "app/pages/Usage/UsageLook.h"
#include "app/ui/CardDivider.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace OstrelApp {

using namespace Ostrel;

namespace {

class Swatch final : public QWidget
{
public:
    explicit Swatch(DynamicColor color)
        : m_color(std::move(color))
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The blank square still takes its 8 pixels, so the label of a row without a colour lines
        // up with the others.
        if (!m_color.isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(shape, m_color.resolve());
    }

private:
    DynamicColor m_color;
};

} // namespace

ChartTooltip::ChartTooltip(const UsageBucket &bucket, UsageMetric metric, const QList<DynamicColor> &colors,
                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chartTooltip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    // Ten inside the drawn frame, which leaves room for its shadow.
    column->setContentsMargins(14, 12, 14, 16);
    column->setSpacing(5);
    auto *title = new TextLabel(bucket.fullLabel, 11.5, QFont::DemiBold);
    title->setObjectName(QStringLiteral("tooltipTitle"));
    column->addWidget(title);
    m_rows << bucket.fullLabel;
    if (metric == UsageMetric::ResponseTime) {
        const std::optional<double> v = bucket.value(UsageMetric::ResponseTime);
        row(column, colors.value(0), tr("平均回應"), v ? UsageLook::oneDecimal(*v) + tr(" 秒") : tr("無資料"));
    } else {
        const auto kinds = series(metric);
        // value() rather than at(): a colour list shorter than the series gives a default colour
        // instead of an out-of-range read.
        for (qsizetype i = 0; i < kinds.size(); ++i)
            row(column, colors.value(i), kinds.at(i).second, QString::number(bucket.counts.value(kinds.at(i).first, 0)));
        if (isStacked(metric)) {
            column->addWidget(new CardDivider(0));
            row(column, DynamicColor(), tr("合計"), UsageLook::format(metric, bucket.value(metric)));
        }
    }
    setMinimumWidth(150);
    adjustSize();
}

void ChartTooltip::row(QLayout *into, const DynamicColor &color, const QString &label, const QString &value)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new Swatch(color), 0, Qt::AlignVCenter);
    line->addWidget(new TextLabel(label, 11.5, QFont::Normal, namedColor(NamedColor::SecondaryText)));
    line->addSpacing(12);
    line->addStretch(1);
    line->addWidget(new TextLabel(value, 11.5, QFont::DemiBold));
    // QLayout has no addLayout() of its own; the cast holds because the constructor passes its
    // QVBoxLayout.
    static_cast<QVBoxLayout *>(into)->addLayout(line);
    m_rows << label + u' ' + value;
}

void ChartTooltip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -6);
    // The soft shadow a little below.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        // Each outline grows by i on all sides and sits 3 lower, so the faint fills overlap near
        // the frame and fade outwards. The widest reaches 3 past the sides and 6 below, exactly
        // the space kept under the box.
        shadow.addRoundedRect(box.adjusted(-i, -i + 3, i, i + 3), 9 + i, 9 + i);
        painter.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath shape;
    shape.addRoundedRect(box, 9, 9);
    painter.fillPath(shape, Theme::card().resolve());
    painter.setPen(QPen(Theme::border().resolve(), 1));
    painter.drawPath(shape);
}

} // namespace OstrelApp
