#include "app/pages/Usage/UsageChart.h"

#include "app/pages/Usage/ChartTooltip.h"
#include "app/pages/Usage/UsageLook.h"
#include "app/ui/Appearance.h"
#include "app/ui/IconView.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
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
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(6);
        column->addWidget(new IconView(QStringLiteral("chart.bar"), 22, namedColor(NamedColor::TertiaryText)), 0,
                          Qt::AlignHCenter);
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
    setMouseTracking(true);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent"));
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    build();
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColors(); });
}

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
    chart->setMargins(QMargins(0, 6, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The view releases the chart it held (its own default one at first)
    // without deleting it.
    QChart *released = QChartView::chart();
    setChart(chart);
    delete released;

    const auto kinds = series(m_metric);
    QList<double> values; // the plotted value of each category, for the y range
    if (m_metric == UsageMetric::ResponseTime) {
        // Only hours that have answers (and have begun) take a place.
        for (qsizetype i = 0; i < m_report.buckets.size(); ++i) {
            const UsageBucket &bucket = m_report.buckets.at(i);
            const std::optional<double> v = bucket.value(UsageMetric::ResponseTime);
            if (!v || bucket.isFuture)
                continue;
            m_categories << bucket.label;
            m_bucketOfCategory << i;
            values << *v;
        }
        m_line = new QLineSeries;
        m_points = new QScatterSeries;
        m_dimmedPoints = new QScatterSeries;
        for (qsizetype c = 0; c < values.size(); ++c)
            m_line->append(double(c), values.at(c));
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
        for (qsizetype i = 0; i < m_report.buckets.size(); ++i) {
            m_categories << m_report.buckets.at(i).label;
            m_bucketOfCategory << i;
            values << m_report.buckets.at(i).value(m_metric).value_or(0);
        }
        for (const auto &[kind, name] : kinds) {
            auto *set = new QBarSet(name);
            set->setPen(Qt::NoPen);
            for (const UsageBucket &bucket : std::as_const(m_report.buckets))
                set->append(double(bucket.counts.value(kind, 0)));
            bars->append(set);
            m_sets << set;
        }
        chart->addSeries(bars);
    }

    m_xAxis = new QBarCategoryAxis;
    QStringList axisTexts;
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        // The axis needs a distinct text for each category: the unwritten
        // ones are runs of zero-width spaces of different lengths.
        axisTexts << (labelShown(m_report.period, i) ? m_categories.at(i) : QString(i + 1, QChar(0x200B)));
    }
    m_xAxis->setCategories(axisTexts);
    m_xAxis->setGridLineVisible(false);
    m_xAxis->setLineVisible(false);
    m_xAxis->setLabelsFont(KitFont::font(10.5));
    chart->addAxis(m_xAxis, Qt::AlignBottom);

    m_yAxis = new QValueAxis;
    const double top = values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    m_yAxis->setRange(0, std::max(top, m_metric == UsageMetric::ResponseTime ? 1.0 : 4.0));
    m_yAxis->setTickCount(5);
    m_yAxis->applyNiceNumbers();
    m_yAxis->setMin(0);
    m_yAxis->setLabelFormat(m_metric == UsageMetric::ResponseTime ? QStringLiteral("%.1f") : QStringLiteral("%d"));
    m_yAxis->setLabelsFont(KitFont::font(10.5));
    m_yAxis->setLineVisible(false);
    chart->addAxis(m_yAxis, Qt::AlignLeft);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(m_xAxis);
        s->attachAxis(m_yAxis);
    }

    const std::optional<double> total = m_report.total(m_metric);
    if (!total || *total <= 0)
        m_notice = new EmptyNotice(this);
    applyColors();
    applySelection();
}

void UsageChart::applyColors()
{
    const QList<DynamicColor> colors = seriesColors(m_metric);
    const QColor secondary = namedColor(NamedColor::SecondaryText).resolve();
    m_xAxis->setLabelsBrush(secondary);
    m_yAxis->setLabelsBrush(secondary);
    QPen grid(namedColor(NamedColor::PrimaryText).withOpacity(0.12 / 0.85).resolve(), 0.6);
    grid.setDashPattern({3 / 0.6, 3 / 0.6});
    m_yAxis->setGridLinePen(grid);
    m_yAxis->setMinorGridLineVisible(false);
    const std::optional<qsizetype> selected = selectedCategory();
    for (qsizetype s = 0; s < m_sets.size(); ++s) {
        const QColor full = colors.value(s).resolve();
        QColor dimmed = full;
        dimmed.setAlphaF(full.alphaF() * dimmedOpacity);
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
        m_points->setMarkerSize(std::sqrt(pointArea));
        m_dimmedPoints->setMarkerSize(std::sqrt(dimmedPointArea));
    }
    viewport()->update();
}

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
    if (label == m_selected)
        return;
    m_selected = label;
    applySelection();
}

void UsageChart::applySelection()
{
    const std::optional<qsizetype> selected = selectedCategory();
    for (QBarSet *set : std::as_const(m_sets)) {
        set->deselectAllBars();
        if (selected)
            set->selectBar(int(*selected));
    }
    if (m_line) {
        QList<QPointF> full;
        QList<QPointF> dimmed;
        for (qsizetype c = 0; c < m_line->count(); ++c)
            (!selected || c == *selected ? full : dimmed) << m_line->at(int(c));
        m_points->replace(full);
        m_dimmedPoints->replace(dimmed);
    }
    applyColors();
    delete m_tooltip;
    m_tooltip = nullptr;
    if (selected) {
        const UsageBucket &bucket = m_report.buckets.at(m_bucketOfCategory.at(*selected));
        m_tooltip = new ChartTooltip(bucket, m_metric, seriesColors(m_metric), this);
        m_tooltip->show();
    }
    placeOverlays();
    viewport()->update();
}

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

std::optional<qsizetype> UsageChart::categoryAt(const QPoint &position) const
{
    if (m_categories.isEmpty() || chart()->series().isEmpty())
        return std::nullopt;
    const QPointF scene = mapToScene(position);
    const QRectF plot = chart()->plotArea();
    if (!plot.contains(scene))
        return std::nullopt;
    const QPointF value = chart()->mapToValue(scene, chart()->series().first());
    const qsizetype index = qsizetype(std::lround(value.x()));
    return std::clamp<qsizetype>(index, 0, m_categories.size() - 1);
}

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
    QChartView::resizeEvent(event);
    placeOverlays();
}

void UsageChart::placeOverlays()
{
    const QRectF plot = chart()->plotArea();
    const QRect plotInView = mapFromScene(plot).boundingRect();
    if (m_notice) {
        const QSize size = m_notice->sizeHint();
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
        const int top = std::clamp(plotInView.top(), 0, std::max(0, height() - size.height()));
        m_tooltip->setGeometry(QRect(QPoint(left, top), size));
        m_tooltip->raise();
    }
}

void UsageChart::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const std::optional<qsizetype> selected = selectedCategory();
    if (!selected || chart()->series().isEmpty())
        return;
    const QRectF plot = chart()->plotArea();
    const QPointF at = chart()->mapToPosition(QPointF(double(*selected), 0), chart()->series().first());
    painter->save();
    painter->setPen(QPen(namedColor(NamedColor::PrimaryText).withOpacity(0.12 / 0.85).resolve(), 1));
    painter->drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
    painter->restore();
}

} // namespace OstrelApp
