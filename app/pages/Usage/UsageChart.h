#pragma once

// The chart of one metric over the buckets of a report: a bar per bucket, a
// stack per bucket for the metrics of several series, or a line with points for
// the average response time. Hovering picks a bucket (the page keeps the choice):
// the other buckets are dimmed, a rule marks the picked one and the tooltip
// shows its figures. A notice lies over a period without data. Another report
// or metric is shown in the same chart: its axes stay, and its series too while
// the metric keeps them.

#include "app/ui/DynamicColor.h"
#include "core/store/UsageReport.h"

#include <QChartView>
#include <QPointer>

#include <optional>

class QAbstractBarSeries;
class QBarSet;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace OstrelApp {

class ChartTooltip;

class UsageChart final : public QChartView
{
    Q_OBJECT

public:
    UsageChart(const Ostrel::UsageReport &report, Ostrel::UsageMetric metric, QWidget *parent = nullptr);

    const Ostrel::UsageReport &report() const { return m_report; }
    Ostrel::UsageMetric metric() const { return m_metric; }
    // Shows another report or metric; the chosen bucket stays chosen while a
    // bucket of its label is on the axis.
    void setReport(const Ostrel::UsageReport &report, Ostrel::UsageMetric metric);
    // The labels of the buckets that have a place on the x axis, in order.
    const QStringList &categories() const { return m_categories; }
    // Of those, the ones the axis writes out.
    QStringList axisLabels() const;
    // Which of the categories the axis writes out, by the report's period.
    static bool labelShown(Ostrel::UsagePeriod period, qsizetype index);

    const std::optional<QString> &selectedLabel() const { return m_selected; }
    // Marks the bucket of that label (none, or a label no bucket has: nothing).
    void setSelectedLabel(const std::optional<QString> &label);
    // The tooltip while a bucket is marked.
    ChartTooltip *tooltip() const { return m_tooltip; }
    QWidget *emptyNotice() const { return m_notice; }
    // The bar opacity of a category (1, or 0.55 when dimmed) and the point size of
    // the response time's (46, or 28 when dimmed).
    qreal barOpacity(qsizetype category) const;
    qreal pointSize(qsizetype category) const;
    // The category under a position of the view, if any.
    std::optional<qsizetype> categoryAt(const QPoint &position) const;

Q_SIGNALS:
    // The pointer moved onto another bucket, or left the plot (none).
    void selectedLabelPicked(const std::optional<QString> &label);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    void build();
    void fill();
    void makeSeries(const QList<std::pair<QString, QString>> &kinds);
    void applyColors();
    void applySelection();
    void placeOverlays();
    std::optional<qsizetype> selectedCategory() const;

    Ostrel::UsageReport m_report;
    Ostrel::UsageMetric m_metric;
    // The metric the series were made for.
    std::optional<Ostrel::UsageMetric> m_seriesMetric;
    QStringList m_categories;
    QList<qsizetype> m_bucketOfCategory;
    std::optional<QString> m_selected;
    QList<QBarSet *> m_sets;
    QPointer<QScatterSeries> m_points;
    QPointer<QScatterSeries> m_dimmedPoints;
    QLineSeries *m_line = nullptr;
    QValueAxis *m_yAxis = nullptr;
    QValueAxis *m_xAxis = nullptr;
    ChartTooltip *m_tooltip = nullptr;
    QWidget *m_notice = nullptr;
};

} // namespace OstrelApp
