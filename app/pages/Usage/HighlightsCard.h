#pragma once

// Eight figures derived from the period's report: the automation rate, the
// share handed to staff, the busiest bucket, the average response time, the
// pushes that count against the quota, the free replies, the shop's ratings and
// the bookings made. Another report is shown in place.

#include "app/ui/Card.h"
#include "core/store/UsageReport.h"

#include <QProgressBar>

namespace OstrelApp {

class InfoRow;
class TextLabel;

class HighlightsCard final : public Card
{
    Q_OBJECT

public:
    explicit HighlightsCard(const Ostrel::UsageReport &report, QWidget *parent = nullptr);

    void setReport(const Ostrel::UsageReport &report);

    // "—" without a total of at least 1, else the share as a percentage.
    static QString ratio(std::optional<qint64> part, std::optional<qint64> total);
    // The bucket with the most received messages (the earlier on a tie), as
    // "fullLabel・count 則"; "—" when none received any.
    static QString peak(const Ostrel::UsageReport &report);
    static QString rating(qint64 up, qint64 down);
    // The label of the busiest-bucket row for the period.
    static QString peakLabel(Ostrel::UsagePeriod period);

    const QList<InfoRow *> &rows() const { return m_rows; }
    // Each row's value as text, in order.
    const QStringList &values() const { return m_values; }
    QProgressBar *automationBar() const { return m_bar; }

private:
    QList<InfoRow *> m_rows;
    QStringList m_values;
    QProgressBar *m_bar = nullptr;
    TextLabel *m_rateLabel = nullptr;
    TextLabel *m_ratingLabel = nullptr;
};

} // namespace OstrelApp
