#pragma once

// One metric of the usage page: its symbol and name, the period's total with
// the unit, and below either the automation rate (reply types) or the change
// against the previous period. A click selects the metric for the chart. A new
// report or choice is shown in place, repainting only what changed.

#include "core/store/UsageReport.h"

#include <QAbstractButton>

namespace OstrelApp {

class ChangeBadge;
class IconView;
class TextLabel;

class MetricTile final : public QAbstractButton
{
    Q_OBJECT

public:
    MetricTile(Ostrel::UsageMetric metric, const Ostrel::UsageReport &report, bool selected,
               QWidget *parent = nullptr);

    Ostrel::UsageMetric metric() const { return m_metric; }
    void setReport(const Ostrel::UsageReport &report);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    TextLabel *valueLabel() const { return m_value; }
    // The automation rate's line, or absent when the tile shows a change badge.
    TextLabel *rateLabel() const { return m_rate; }
    ChangeBadge *changeBadge() const { return m_badge; }
    // "自動處理率 83%", for a rate of 0.83.
    static QString rateText(double rate);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ostrel::UsageMetric m_metric;
    bool m_selected;
    bool m_hovering = false;
    IconView *m_marker = nullptr;
    TextLabel *m_value = nullptr;
    TextLabel *m_rateLine = nullptr;
    ChangeBadge *m_badgeLine = nullptr;
    // The one of the two lines that is shown.
    TextLabel *m_rate = nullptr;
    ChangeBadge *m_badge = nullptr;
};

} // namespace OstrelApp
