#pragma once

// The figures of the chart's selected bucket: its long label, one row per
// series with the series colour, and for stacked metrics a divider and the sum.

#include "app/ui/DynamicColor.h"
#include "core/store/UsageBucket.h"

#include <QWidget>

namespace OstrelApp {

class ChartTooltip final : public QWidget
{
    Q_OBJECT

public:
    ChartTooltip(const Ostrel::UsageBucket &bucket, Ostrel::UsageMetric metric, const QList<DynamicColor> &colors,
                 QWidget *parent = nullptr);

    // Each row as "label value" (tests and the accessible description).
    const QStringList &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void row(QLayout *into, const DynamicColor &color, const QString &label, const QString &value);

    QStringList m_rows;
};

} // namespace OstrelApp
