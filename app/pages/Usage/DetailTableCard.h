#pragma once

// Every bucket of the period that has begun, newest first, with one column per
// figure, and the export of the period as a CSV file (oldest first, the empty
// buckets included).

#include "app/ui/Card.h"
#include "core/store/UsageReport.h"

#include <functional>
#include <optional>

class QGridLayout;

namespace OstrelApp {

class AppModel;
class EmptyState;
class KitButton;
class TextLabel;

class DetailTableCard final : public Card
{
    Q_OBJECT

public:
    struct Column
    {
        QString title;
        QString key;
    };
    // The usage page's columns.
    static QList<Column> standardColumns();

    // Tests: answers the save panel with a path, or none for a cancel.
    using SavePanel = std::function<std::optional<QString>(const QString &proposed)>;
    static void setSavePanel(SavePanel panel);

    DetailTableCard(AppModel &model, const Ostrel::UsageReport &report, QList<Column> columns,
                    QWidget *parent = nullptr);

    // Shows another report (the export, the button and its failure line stay).
    void setReport(const Ostrel::UsageReport &report);

    // The buckets the table shows, newest first.
    static QList<Ostrel::UsageBucket> rows(const Ostrel::UsageReport &report);
    static QString value(const Ostrel::UsageBucket &bucket, const QString &key);
    // The file's lines: the header, then every bucket that has begun, oldest first.
    static QStringList csvLines(const Ostrel::UsageReport &report, const QList<Column> &columns);
    static QString suggestedFileName(Ostrel::UsagePeriod period);

    // Asks for a file and writes the period into it; a failure is shown on the card.
    void exportCSV();

    KitButton *exportButton() const { return m_export; }
    // The notice of a period without rows, while it is shown.
    EmptyState *emptyState() const;
    // The texts of the table's cells, row by row (the header first).
    const QList<QStringList> &cells() const { return m_cells; }
    TextLabel *failureLabel() const { return m_failure; }

Q_SIGNALS:
    // An export has ended: written, failed or given up.
    void exportFinished(bool written);

private:
    AppModel &m_model;
    Ostrel::UsageReport m_report;
    QList<Column> m_columns;
    QList<QStringList> m_cells;
    QList<QList<TextLabel *>> m_cellLabels; // row by row, the header left out
    KitButton *m_export = nullptr;
    QWidget *m_table = nullptr;
    QGridLayout *m_grid = nullptr;
    EmptyState *m_empty = nullptr;
    TextLabel *m_failure = nullptr;
};

} // namespace OstrelApp
