#pragma once

// How the period's automatic replies split into reply types: a donut with the
// total in its hole and a legend with each type's count and share.

#include "app/ui/Card.h"
#include "core/store/UsageReport.h"

namespace OstrelApp {

class EmptyState;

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

    const QList<Item> &items() const { return m_items; }
    qint64 total() const { return m_total; }
    // Each legend row as "label value share".
    const QStringList &legendRows() const { return m_legend; }
    EmptyState *emptyState() const { return m_empty; }

private:
    QList<Item> m_items;
    qint64 m_total = 0;
    QStringList m_legend;
    EmptyState *m_empty = nullptr;
};

} // namespace OstrelApp
