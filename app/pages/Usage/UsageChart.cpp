/*
 * Draws one metric of a report with Qt Charts and lays a tooltip and an empty notice over it.
 * build() makes the chart and its axes once; fill() turns the buckets into categories (places on
 * the x axis), sets the ranges and values, and ends in applySelection(), which dims, colours and
 * rebuilds the tooltip. The selection is held as a label and looked up among the categories when
 * needed, so it can outlast a change of report. Mouse movement only emits selectedLabelPicked; the
 * mark appears once setSelectedLabel() is called with the label.
 */
#include "app/pages/Usage/UsageChart.h"

#include "app/pages/Usage/ChartTooltip.h"
#include "app/pages/Usage/UsageLook.h"
#include "app/ui/Appearance.h"
#include "app/ui/IconView.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace OstrelApp {

using namespace Ostrel;

namespace {

constexpr qreal dimmedOpacity = 0.55;
constexpr qreal barWidth = 0.62;
// Point sizes as areas; the markers are drawn with the matching diameter.
constexpr qreal pointArea = 46;
constexpr qreal dimmedPointArea = 28;
// The band under the plot the bucket labels are written in.
constexpr int labelBand = 22;
constexpr qreal labelPixels = 10.5;

// One palette colour per series, in series order. mid() returns no more than the palette holds, so
// a further series gets the default colour of the value() lookup in applyColors().
QList<DynamicColor> seriesColors(UsageMetric metric)
{
    return ChartPalette::slots().mid(0, series(metric).size());
}

// A notice over the plot of a period without data.
class EmptyNotice final : public QWidget
{
public:
    explicit EmptyNotice(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("chartEmpty"));
        // The notice lies over the plot, so pointer events have to pass through it for the chart
        // below to go on picking buckets.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(6);
        column->addWidget(new IconView(QStringLiteral("chart.bar"), 22, namedColor(NamedColor::TertiaryText)), 0,
                          Qt::AlignHCenter);
        // The class has no Q_OBJECT and so no translation context of its own; the text is looked
        // up under UsageChart's.
        auto *text = new TextLabel(UsageChart::tr("這段期間還沒有資料"), 12.5, QFont::Normal,
                                   namedColor(NamedColor::SecondaryText));
        text->setObjectName(QStringLiteral("chartEmptyText"));
        column->addWidget(text, 0, Qt::AlignHCenter);
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, Theme::card().withOpacity(0.9).resolve());
    }
};

} // namespace

UsageChart::UsageChart(const UsageReport &report, UsageMetric metric, QWidget *parent)
    : QChartView(parent)
    , m_report(report)
    , m_metric(metric)
{
    setObjectName(QStringLiteral("usageChart"));
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
    // Without tracking, moves would arrive only while a button is held, and hovering would pick
    // nothing.
    setMouseTracking(true);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent"));
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    build();
    // The series, pens and axis hold resolved colours, which don't follow a change of appearance
    // by themselves.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColors(); });
}

// The index is a place on the axis, counted from 0. Today writes 0, 3, 6 and so on; a month writes
// the 1st, 5th, 10th and 15th places, that is indexes 0, 4, 9 and 14; a week and a year write each
// one.
bool UsageChart::labelShown(UsagePeriod period, qsizetype index)
{
    switch (period) {
    case UsagePeriod::Today:
        return index % 3 == 0;
    case UsagePeriod::Month:
        return index == 0 || (index + 1) % 5 == 0;
    case UsagePeriod::Week:
    case UsagePeriod::Year:
        break;
    }
    return true;
}

// Uses the same test as drawForeground(), so the list matches the labels painted there.
QStringList UsageChart::axisLabels() const
{
    QStringList shown;
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (labelShown(m_report.period, i))
            shown << m_categories.at(i);
    }
    return shown;
}

void UsageChart::build()
{
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The view releases the chart it held (its own default one at first)
    // without deleting it.
    QChart *released = QChartView::chart();
    setChart(chart);
    delete released;

    // The buckets sit at 0, 1, 2, … of a value axis without marks of its own;
    // the view writes the bucket labels under the plot itself (see
    // drawForeground). A category axis makes a rich-text item a label and
    // builds them all again on every change, which cost a whole frame.
    chart->setMargins(QMargins(0, 6, 0, labelBand));
    m_xAxis = new QValueAxis;
    m_xAxis->setGridLineVisible(false);
    m_xAxis->setLineVisible(false);
    m_xAxis->setLabelsVisible(false);
    m_xAxis->setTickCount(2);
    m_xAxis->setMinorTickCount(0);
    chart->addAxis(m_xAxis, Qt::AlignBottom);
    m_yAxis = new QValueAxis;
    m_yAxis->setTickCount(5);
    m_yAxis->setLabelsFont(KitFont::font(10.5));
    m_yAxis->setLineVisible(false);
    chart->addAxis(m_yAxis, Qt::AlignLeft);
    fill();
}

// The selected label is left alone here; applySelection() at the end of fill() looks it up in the
// new categories.
void UsageChart::setReport(const UsageReport &report, UsageMetric metric)
{
    m_report = report;
    m_metric = metric;
    fill();
}

void UsageChart::fill()
{
    // The chart, its axes and, while the metric keeps its series, the series
    // themselves stay: only their values are set again, so that a new period or
    // a counter read again costs what changed, not a chart.
    const auto kinds = series(m_metric);
    // The three lists run in parallel: entry c of each belongs to place c on the x axis.
    QStringList categories;
    QList<qsizetype> bucketOfCategory;
    QList<double> values; // the plotted value of each category, for the y range
    if (m_metric == UsageMetric::ResponseTime) {
        // Only hours that have answers (and have begun) take a place.
        for (qsizetype i = 0; i < m_report.buckets.size(); ++i) {
            const UsageBucket &bucket = m_report.buckets.at(i);
            const std::optional<double> v = bucket.value(UsageMetric::ResponseTime);
            // Skipped hours close up, so a place is no longer a bucket index: with answers only in
            // buckets 9 and 14 there are two categories, and m_bucketOfCategory is {9, 14}.
            if (!v || bucket.isFuture)
                continue;
            categories << bucket.label;
            bucketOfCategory << i;
            values << *v;
        }
    } else {
        for (qsizetype i = 0; i < m_report.buckets.size(); ++i) {
            categories << m_report.buckets.at(i).label;
            bucketOfCategory << i;
            // Here each bucket keeps its place, with 0 for a missing value, so category and bucket
            // index are equal. applySelection() relies on that when it selects a bar by its
            // category.
            values << m_report.buckets.at(i).value(m_metric).value_or(0);
        }
    }
    m_categories = categories;
    m_bucketOfCategory = bucketOfCategory;

    // m_seriesMetric is unset at first, so the first fill makes the series. This has to come
    // before the counts, which are gathered for each set in m_sets.
    if (m_seriesMetric != m_metric)
        makeSeries(kinds);
    // Every change of an axis or of a set's values lays the chart's items out
    // again at once. When the buckets change in number the sets are emptied
    // first, the axes are set on an empty plot, and the values go in last in
    // one call a set.
    QList<QList<qreal>> counts;
    // Sets were made in the order of kinds, so set s takes the counts under key s; a bucket
    // without that key counts 0. The response time has no sets, and the list stays empty.
    for (qsizetype s = 0; s < m_sets.size(); ++s) {
        QList<qreal> setCounts;
        for (const UsageBucket &bucket : std::as_const(m_report.buckets))
            setCounts << double(bucket.counts.value(kinds.at(s).first, 0));
        counts << setCounts;
    }
    // The first set stands for all of them, as they are filled with the same number of bars.
    const bool reshaped = !m_sets.isEmpty() && m_sets.first()->count() != m_report.buckets.size();
    if (reshaped) {
        for (QBarSet *set : std::as_const(m_sets)) {
            if (set->count() > 0)
                set->remove(0, set->count());
        }
    }

    // Half a place is added on either side so that the outer bars fit: 7 categories give -0.5 to
    // 6.5. With none, the range is -0.5 to 0.5 and still has a width.
    const double lastX = double(std::max<qsizetype>(m_categories.size(), 1)) - 0.5;
    if (m_xAxis->min() != -0.5 || m_xAxis->max() != lastX)
        m_xAxis->setRange(-0.5, lastX);

    // The rounded range is worked out on an axis of no chart, so that the
    // chart's own axis changes once, if at all.
    const double top = values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    QValueAxis rounded;
    rounded.setTickCount(5);
    // The floor keeps a quiet or empty period from getting a range of no height. For counts, a top
    // of 3 asks for 0 to 4, which five ticks divide into whole steps that suit the "%d" labels.
    rounded.setRange(0, std::max(top, m_metric == UsageMetric::ResponseTime ? 1.0 : 4.0));
    rounded.applyNiceNumbers();
    rounded.setMin(0);
    // Rounding may change the number of ticks as well as the range, so both are carried over.
    if (m_yAxis->tickCount() != rounded.tickCount())
        m_yAxis->setTickCount(rounded.tickCount());
    if (m_yAxis->min() != rounded.min() || m_yAxis->max() != rounded.max())
        m_yAxis->setRange(rounded.min(), rounded.max());
    const QString format = m_metric == UsageMetric::ResponseTime ? QStringLiteral("%.1f") : QStringLiteral("%d");
    if (m_yAxis->labelFormat() != format)
        m_yAxis->setLabelFormat(format);

    // The x of a point is its category, not its hour, so the line joins answered hours directly
    // across the skipped ones.
    if (m_line) {
        QList<QPointF> points;
        for (qsizetype c = 0; c < values.size(); ++c)
            points << QPointF(double(c), values.at(c));
        if (points != m_line->points())
            m_line->replace(points);
    }
    for (qsizetype s = 0; s < m_sets.size(); ++s) {
        QBarSet *set = m_sets.at(s);
        const QList<qreal> &setCounts = counts.at(s);
        // With the number of bars unchanged only those whose value differs are replaced. Otherwise
        // the set is empty, either new or emptied above, and append() fills it from the first bar.
        if (set->count() == setCounts.size()) {
            for (int b = 0; b < setCounts.size(); ++b) {
                if (set->at(b) != setCounts.at(b))
                    set->replace(b, setCounts.at(b));
            }
        } else {
            set->append(setCounts);
        }
    }

    // An absent total and a total of 0 both count as no data. A notice already shown is kept
    // rather than made again.
    const std::optional<double> total = m_report.total(m_metric);
    const bool empty = !total || *total <= 0;
    if (empty && !m_notice) {
        m_notice = new EmptyNotice(this);
        m_notice->show();
    } else if (!empty) {
        delete m_notice;
        m_notice = nullptr;
    }
    // Has to come last: it reads the categories, the bars and the points of the line set above.
    applySelection();
}

// Replaces the chart's series with those of m_metric and attaches them to the axes that stay. The
// sets are left empty; fill() puts the values in.
void UsageChart::makeSeries(const QList<std::pair<QString, QString>> &kinds)
{
    QChart *chart = QChartView::chart();
    // Removed from the chart, a series is the caller's to delete.
    for (QAbstractSeries *old : chart->series()) {
        // series() returns a list of its own, so removing from the chart doesn't disturb the loop.
        chart->removeSeries(old);
        delete old;
    }
    // The bar sets went with the series that owned them, so the plain pointers must be dropped
    // here. The two scatter pointers are QPointers and clear themselves.
    m_sets.clear();
    m_line = nullptr;
    if (m_metric == UsageMetric::ResponseTime) {
        m_line = new QLineSeries;
        // Marker size belongs to a whole scatter series, so points of two sizes need two series;
        // applySelection() shares the points of the line out between them.
        m_points = new QScatterSeries;
        m_dimmedPoints = new QScatterSeries;
        chart->addSeries(m_line);
        chart->addSeries(m_dimmedPoints);
        chart->addSeries(m_points);
    } else {
        QAbstractBarSeries *bars = nullptr;
        if (isStacked(m_metric))
            bars = new QStackedBarSeries;
        else
            bars = new QBarSeries;
        bars->setBarWidth(barWidth);
        for (const auto &kind : kinds) {
            auto *set = new QBarSet(kind.second);
            set->setPen(Qt::NoPen);
            bars->append(set);
            m_sets << set;
        }
        chart->addSeries(bars);
    }
    for (QAbstractSeries *s : chart->series()) {
        // A series is scaled by an axis only once attached to it; adding the axis to the chart
        // isn't enough.
        s->attachAxis(m_xAxis);
        s->attachAxis(m_yAxis);
    }
    m_seriesMetric = m_metric;
}

// Sets colours for the current selection as well as the appearance, so it runs after each change
// of either one.
void UsageChart::applyColors()
{
    const QList<DynamicColor> colors = seriesColors(m_metric);
    const QColor secondary = namedColor(NamedColor::SecondaryText).resolve();
    m_yAxis->setLabelsBrush(secondary);
    QPen grid(namedColor(NamedColor::PrimaryText).withOpacity(0.12 / 0.85).resolve(), 0.6);
    // A dash pattern counts in pen widths: 3 / 0.6 is 5 widths of a 0.6 pen, which makes dashes
    // and gaps 3 units long.
    grid.setDashPattern({3 / 0.6, 3 / 0.6});
    m_yAxis->setGridLinePen(grid);
    m_yAxis->setMinorGridLineVisible(false);
    const std::optional<qsizetype> selected = selectedCategory();
    for (qsizetype s = 0; s < m_sets.size(); ++s) {
        const QColor full = colors.value(s).resolve();
        QColor dimmed = full;
        dimmed.setAlphaF(full.alphaF() * dimmedOpacity);
        // While a bar is selected, the set's own colour is the dimmed one and the selected bar
        // stands out by the full selected colour. Without a selection all bars take the full
        // colour.
        m_sets[s]->setColor(selected ? dimmed : full);
        m_sets[s]->setSelectedColor(full);
        m_sets[s]->setBorderColor(Qt::transparent);
    }
    if (m_line) {
        const QColor color = colors.value(0).resolve();
        QPen pen(color, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        m_line->setPen(pen);
        for (QScatterSeries *points : {m_points.data(), m_dimmedPoints.data()}) {
            points->setColor(color);
            points->setBorderColor(color);
            points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        }
        // The constants are areas, and the root turns them into marker sizes: 46 gives about 6.8
        // and 28 about 5.3.
        m_points->setMarkerSize(std::sqrt(pointArea));
        m_dimmedPoints->setMarkerSize(std::sqrt(dimmedPointArea));
    }
    viewport()->update();
}

// Gives none when nothing is selected or no category has the label. m_selected isn't cleared in
// the second case, so the mark returns when a later report has that label again. Of equal labels
// the first is taken.
std::optional<qsizetype> UsageChart::selectedCategory() const
{
    if (!m_selected)
        return std::nullopt;
    const qsizetype index = m_categories.indexOf(*m_selected);
    if (index < 0)
        return std::nullopt;
    return index;
}

void UsageChart::setSelectedLabel(const std::optional<QString> &label)
{
    // An unchanged label would otherwise rebuild the tooltip for nothing.
    if (label == m_selected)
        return;
    m_selected = label;
    applySelection();
}

void UsageChart::applySelection()
{
    const std::optional<qsizetype> selected = selectedCategory();
    for (QBarSet *set : std::as_const(m_sets)) {
        // Selecting a bar doesn't deselect the earlier one, so the old selection is cleared first.
        set->deselectAllBars();
        if (selected)
            set->selectBar(int(*selected));
    }
    if (m_line) {
        // Without a selection each point is full; with one, only the selected point is, and the
        // others move to the series with the smaller markers.
        QList<QPointF> full;
        QList<QPointF> dimmed;
        for (qsizetype c = 0; c < m_line->count(); ++c)
            (!selected || c == *selected ? full : dimmed) << m_line->at(int(c));
        m_points->replace(full);
        m_dimmedPoints->replace(dimmed);
    }
    applyColors();
    // The tooltip is built for one bucket and metric, so it is replaced whole, also when the
    // report changes under the same label.
    delete m_tooltip;
    m_tooltip = nullptr;
    if (selected) {
        // The category has to be mapped to its bucket, as the response time leaves hours out.
        const UsageBucket &bucket = m_report.buckets.at(m_bucketOfCategory.at(*selected));
        m_tooltip = new ChartTooltip(bucket, m_metric, seriesColors(m_metric), this);
        m_tooltip->show();
    }
    placeOverlays();
    viewport()->update();
}

// Follows the rule of applyColors(): without a selection nothing is dimmed.
qreal UsageChart::barOpacity(qsizetype category) const
{
    const std::optional<qsizetype> selected = selectedCategory();
    return selected && *selected != category ? dimmedOpacity : 1.0;
}

qreal UsageChart::pointSize(qsizetype category) const
{
    const std::optional<qsizetype> selected = selectedCategory();
    return selected && *selected != category ? dimmedPointArea : pointArea;
}

// Gives none outside the plot area, so the axis labels and margins pick nothing.
std::optional<qsizetype> UsageChart::categoryAt(const QPoint &position) const
{
    if (m_categories.isEmpty() || chart()->series().isEmpty())
        return std::nullopt;
    const QPointF scene = mapToScene(position);
    const QRectF plot = chart()->plotArea();
    if (!plot.contains(scene))
        return std::nullopt;
    const QPointF value = chart()->mapToValue(scene, chart()->series().first());
    // A category covers half a place to each side: 2.4 picks 2 and 2.6 picks 3. At the very edges
    // rounding can go one too far, as 6.5 gives 7 with seven categories, and the clamp brings it
    // back to 6.
    const qsizetype index = qsizetype(std::lround(value.x()));
    return std::clamp<qsizetype>(index, 0, m_categories.size() - 1);
}

// Moves within the marked bucket emit nothing. m_selected isn't changed here; it waits for
// setSelectedLabel().
void UsageChart::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<qsizetype> at = categoryAt(event->position().toPoint());
    const std::optional<QString> label = at ? std::optional<QString>(m_categories.at(*at)) : std::nullopt;
    if (label != m_selected)
        Q_EMIT selectedLabelPicked(label);
    QChartView::mouseMoveEvent(event);
}

void UsageChart::leaveEvent(QEvent *event)
{
    if (m_selected)
        Q_EMIT selectedLabelPicked(std::nullopt);
    QChartView::leaveEvent(event);
}

void UsageChart::resizeEvent(QResizeEvent *event)
{
    // The base class resizes the chart first, since the overlays are placed by the plot area that
    // results.
    QChartView::resizeEvent(event);
    placeOverlays();
}

void UsageChart::placeOverlays()
{
    const QRectF plot = chart()->plotArea();
    const QRect plotInView = mapFromScene(plot).boundingRect();
    if (m_notice) {
        const QSize size = m_notice->sizeHint();
        // While the plot has no valid area the notice is centred on the view instead.
        const QPoint centre = plotInView.isValid() ? plotInView.center() : rect().center();
        m_notice->setGeometry(QRect(centre - QPoint(size.width() / 2, size.height() / 2), size));
        m_notice->raise();
    }
    if (m_tooltip) {
        const std::optional<qsizetype> selected = selectedCategory();
        const QSize size = m_tooltip->sizeHint();
        int x = width() / 2;
        if (selected && !chart()->series().isEmpty()) {
            const QPointF at = chart()->mapToPosition(QPointF(double(*selected), 0), chart()->series().first());
            x = mapFromScene(at).x();
        }
        // Kept inside the chart on both axes.
        const int left = std::clamp(x - size.width() / 2, 0, std::max(0, width() - size.width()));
        // The inner max keeps the upper bound from falling below 0 when the tooltip is larger than
        // the view, as std::clamp needs ordered bounds. Across, a tooltip 120 wide in a view 300
        // wide with x at 290 would start at 230 and is moved to 180.
        const int top = std::clamp(plotInView.top(), 0, std::max(0, height() - size.height()));
        m_tooltip->setGeometry(QRect(QPoint(left, top), size));
        m_tooltip->raise();
    }
}

void UsageChart::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    // Places are mapped through a series, so without one there is nothing to draw.
    if (chart()->series().isEmpty())
        return;
    const QRectF plot = chart()->plotArea();
    QAbstractSeries *first = chart()->series().first();
    painter->save();
    const QFont font = KitFont::font(labelPixels);
    painter->setFont(font);
    painter->setPen(namedColor(NamedColor::SecondaryText).resolve());
    const qreal lineHeight = QFontMetricsF(font).height();
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (!labelShown(m_report.period, i))
            continue;
        const qreal x = chart()->mapToPosition(QPointF(double(i), 0), first).x();
        // The box is 80 wide and centred on the bucket, so the text is centred under it. It starts
        // 5 below the plot, within the margin build() reserves with labelBand.
        const QRectF box(x - 40, plot.bottom() + 5, 80, lineHeight);
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, m_categories.at(i));
    }
    const std::optional<qsizetype> selected = selectedCategory();
    if (selected) {
        const QPointF at = chart()->mapToPosition(QPointF(double(*selected), 0), first);
        painter->setPen(QPen(namedColor(NamedColor::PrimaryText).withOpacity(0.12 / 0.85).resolve(), 1));
        // The rule is painted in the foreground, so it runs over the bars and the line.
        painter->drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
    }
    painter->restore();
}

} // namespace OstrelApp
