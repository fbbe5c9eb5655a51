#pragma once

// How the period's automatic replies split into reply types: a donut with the
// total in its hole and a legend with each type's count and share. Another
// report is shown in place.

#include "app/ui/Card.h"
#include "core/store/UsageReport.h"

namespace OstrelApp {

class EmptyState;
class TextLabel;

class ReplyMixCard final : public Card
{
    Q_OBJECT

public:
    struct Item
    {
        QString label;
        qint64 value = 0;
        DynamicColor color;
    };

    ReplyMixCard(const Ostrel::UsageReport &report, Ostrel::UsageMetric metric, QWidget *parent = nullptr);

    void setReport(const Ostrel::UsageReport &report);

    const QList<Item> &items() const { return m_items; }
    qint64 total() const { return m_total; }
    // Each legend row as "label value share".
    const QStringList &legendRows() const { return m_legend; }
    EmptyState *emptyState() const { return m_empty; }

private:
    Ostrel::UsageMetric m_metric;
    QList<Item> m_items;
    qint64 m_total = 0;
    QStringList m_legend;
    EmptyState *m_empty = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_donut = nullptr;
    TextLabel *m_figure = nullptr;
    QList<TextLabel *> m_values;
    QList<TextLabel *> m_shares;
};

} // namespace OstrelApp
