/*
 * Turns a usage report into a table and into CSV lines, with the same column keys and cell texts
 * for both. setReport() stores the report, works out the texts, then either shows an empty notice
 * or fits a reused grid of labels to them; both widgets are made on first need and afterwards just
 * hidden or shown. exportCSV() works from the stored report, hands the finished lines to the model
 * and reports the outcome on the card and by signal.
 */
#include "app/pages/Usage/DetailTableCard.h"

#include "app/model/AppModel.h"
#include "app/pages/Usage/UsageLook.h"
#include "app/ui/EmptyState.h"
#include "app/ui/KitButton.h"
#include "app/ui/KitFont.h"
#include "app/ui/NamedColor.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "core/util/CsvFile.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace OstrelApp {

using namespace Ostrel;

namespace {

// A function-local static, so one replacement serves all cards and stays until another is set. An
// empty function means the real file dialog is used.
DetailTableCard::SavePanel &savePanel()
{
    static DetailTableCard::SavePanel panel;
    return panel;
}

// The table's body: the odd rows' stripes and the hairline under the header,
// drawn behind the grid where it has placed its rows.
class Table final : public QWidget
{
public:
    // The rows under the header that are shown (the grid keeps hidden ones
    // for later reports).
    int rows() const { return m_rows; }
    void setRows(int rows)
    {
        if (rows == m_rows)
            return;
        m_rows = rows;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        auto *grid = qobject_cast<QGridLayout *>(layout());
        if (!grid)
            return;
        QPainter painter(this);
        const QColor stripe = namedColor(NamedColor::PrimaryText).withOpacity(0.025 / 0.85).resolve();
        // Grid row 0 is the header, so five data rows get stripes on grid rows 2 and 4. The loop
        // stops at m_rows because the grid also counts rows whose labels are hidden.
        for (int r = 2; r <= m_rows && r < grid->rowCount(); r += 2) {
            // The cell supplies only the vertical place; the stripe runs the whole width, across
            // margins and column gaps.
            const QRect cell = grid->cellRect(r, 0);
            painter.fillRect(QRect(0, cell.top(), width(), cell.height()), stripe);
        }
        const QRect header = grid->cellRect(0, 0);
        painter.fillRect(QRect(0, header.bottom() + 1, width(), 1), Theme::separator().resolve());
    }

private:
    int m_rows = 0;
};

} // namespace

QList<DetailTableCard::Column> DetailTableCard::standardColumns()
{
    return {{tr("收到"), QStringLiteral("received")}, {tr("已回覆"), QStringLiteral("replied")},
            {tr("FAQ"), QStringLiteral("faq")},       {tr("AI 生成"), QStringLiteral("generated")},
            {tr("轉人工"), QStringLiteral("handoff")}, {tr("推播"), QStringLiteral("push")},
            {tr("平均回應"), QStringLiteral("rt")}};
}

void DetailTableCard::setSavePanel(SavePanel panel)
{
    savePanel() = std::move(panel);
}

QList<UsageBucket> DetailTableCard::rows(const UsageReport &report)
{
    QList<UsageBucket> shown;
    for (const UsageBucket &bucket : report.buckets) {
        if (bucket.isFuture)
            continue;
        // Only a Today report drops buckets without counts; in the longer periods they keep a row
        // of zeros.
        if (report.period == UsagePeriod::Today && bucket.counts.isEmpty())
            continue;
        // Prepending reverses the report's order, which gives newest first as long as the report
        // runs oldest first.
        shown.prepend(bucket);
    }
    return shown;
}

// Two keys are worked out by the bucket; any other is looked up in counts and gives 0 when absent,
// so a mistyped column key shows zeros instead of failing.
QString DetailTableCard::value(const UsageBucket &bucket, const QString &key)
{
    if (key == u"push")
        return QString::number(qint64(bucket.value(UsageMetric::Push).value_or(0)));
    if (key == u"rt") {
        const std::optional<double> v = bucket.value(UsageMetric::ResponseTime);
        // A dash keeps a missing average apart from a real one of zero seconds.
        return v ? UsageLook::oneDecimal(*v) + u's' : QStringLiteral("—");
    }
    return QString::number(bucket.counts.value(key, 0));
}

// Goes through value() as the table does, so both print a figure alike. Two begun buckets and
// seven columns give three lines of eight fields, the first field being the time label; the lines
// carry no line ending.
QStringList DetailTableCard::csvLines(const UsageReport &report, const QList<Column> &columns)
{
    // Every field goes through the CSV writer's quoting, which also keeps a
    // spreadsheet from reading any of them as a formula.
    QStringList header{CsvFile::field(tr("時段"))};
    for (const Column &column : columns)
        header << CsvFile::field(column.title);
    QStringList lines{header.join(u',')};
    for (const UsageBucket &bucket : report.buckets) {
        if (bucket.isFuture)
            continue;
        QStringList fields{CsvFile::field(bucket.fullLabel)};
        for (const Column &column : columns)
            fields << CsvFile::field(value(bucket, column.key));
        lines << fields.join(u',');
    }
    return lines;
}

QString DetailTableCard::suggestedFileName(UsagePeriod period)
{
    return tr("Vorsk 使用量-") + label(period) + QStringLiteral(".csv");
}

DetailTableCard::DetailTableCard(AppModel &model, const UsageReport &report, QList<Column> columns, QWidget *parent)
    : Card(Header{tr("明細"), tr("每個時段的完整數字"), QStringLiteral("tablecells.fill"), namedColor(NamedColor::Gray)},
           parent)
    , m_model(model)
    , m_report(report)
    , m_columns(std::move(columns))
{
    setObjectName(QStringLiteral("detailTableCard"));
    m_export = new KitButton(tr("匯出 CSV"), KitButton::Style::Bordered);
    m_export->setObjectName(QStringLiteral("exportUsageCsv"));
    m_export->setSymbol(QStringLiteral("square.and.arrow.up"));
    m_export->setControlSize(KitButton::Size::Small);
    setAccessory(m_export);
    connect(m_export, &KitButton::clicked, this, &DetailTableCard::exportCSV);

    m_failure = new TextLabel(QString(), 12, QFont::Normal, namedColor(NamedColor::Red));
    m_failure->setObjectName(QStringLiteral("exportFailure"));
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(18, 8, 18, 0);
    m_failure->hide();
    addRow(m_failure);

    // Builds the first rows or the empty notice; m_report alone would show nothing. It runs after
    // the failure line has been added, so the content is added after that line.
    setReport(report);
}

EmptyState *DetailTableCard::emptyState() const
{
    // isHidden() reads the notice's own flag rather than whether the window is on screen, so the
    // answer also holds before the card is first shown.
    return m_empty && !m_empty->isHidden() ? m_empty : nullptr;
}

void DetailTableCard::setReport(const UsageReport &report)
{
    // Kept for the export, which writes whichever report was set last.
    m_report = report;
    const QList<UsageBucket> shown = rows(report);
    QList<QStringList> cells;
    // A period without rows leaves the cells wholly empty, without even the header.
    if (!shown.isEmpty()) {
        QStringList header{tr("時段")};
        for (const Column &column : std::as_const(m_columns))
            header << column.title;
        cells << header;
    }
    for (const UsageBucket &bucket : shown) {
        QStringList texts{bucket.fullLabel};
        for (const Column &column : std::as_const(m_columns))
            texts << value(bucket, column.key);
        cells << texts;
    }
    m_cells = cells;

    if (shown.isEmpty()) {
        if (m_table)
            UsageLook::setShown(m_table, false);
        if (!m_empty) {
            m_empty = new EmptyState(QStringLiteral("tablecells"), tr("這段期間還沒有資料"));
            m_empty->setObjectName(QStringLiteral("detailEmpty"));
            addRow(m_empty);
        }
        // Shown at once, as the table below: a layout shows what it is given a
        // turn later, and the page laid out in between would stretch its
        // cards over the gap and be painted whole.
        UsageLook::setShown(m_empty, true);
        return;
    }
    if (m_empty)
        UsageLook::setShown(m_empty, false);
    // m_table is null until the first report with rows, and is assigned nothing but a Table, so
    // the static cast holds.
    auto *table = static_cast<Table *>(m_table);
    if (!table) {
        table = new Table;
        m_table = table;
        m_table->setObjectName(QStringLiteral("detailTable"));
        m_grid = new QGridLayout(m_table);
        m_grid->setContentsMargins(18, 8, 18, 8);
        m_grid->setHorizontalSpacing(18);
        m_grid->setVerticalSpacing(0);
        const DynamicColor secondary = namedColor(NamedColor::SecondaryText);
        // The header is made once: the columns are fixed at construction, so later reports touch
        // only the rows below.
        for (int c = 0; c < cells.first().size(); ++c) {
            auto *title = new TextLabel(cells.first().at(c), 11.5, QFont::DemiBold, secondary);
            title->setContentsMargins(0, 9, 0, 9);
            title->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            m_grid->addWidget(title, 0, c);
        }
        m_grid->setColumnStretch(0, 1);
        addRow(m_table);
    }
    // The rows' labels are kept for the next report: a row takes new texts
    // (only those that changed are set and painted again), rows beyond the
    // report's are hidden, and labels are made only for rows never shown yet.
    const QFont figures = KitFont::monospaced(12.5);
    // The header is not counted. The empty case has returned above, so this is at least 1.
    const qsizetype rowCount = cells.size() - 1;
    // Rows come and go with the table hidden, so the window is laid out once
    // when it shows again rather than once a label.
    if (rowCount != table->rows())
        UsageLook::setShown(m_table, false);
    for (qsizetype r = 0; r < rowCount; ++r) {
        const QStringList &texts = cells.at(r + 1);
        // Labels exist for rows 0 up to the list's size, and r climbs by one, so equality marks
        // the first row without any. Appending at once keeps list index r and grid row r + 1 in
        // step. Going from 7 rows to 31 reuses 7 and makes 24.
        if (r == m_cellLabels.size()) {
            QList<TextLabel *> labels;
            for (int c = 0; c < texts.size(); ++c) {
                auto *cell = new TextLabel(texts.at(c), 12.5);
                if (c > 0)
                    cell->setFont(figures);
                cell->setContentsMargins(0, 7, 0, 7);
                cell->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
                m_grid->addWidget(cell, int(r) + 1, c);
                labels << cell;
            }
            m_cellLabels << labels;
        }
        const QList<TextLabel *> &labels = m_cellLabels.at(r);
        for (qsizetype c = 0; c < texts.size(); ++c) {
            if (labels.at(c)->text() != texts.at(c))
                labels.at(c)->setText(texts.at(c));
            // A reused label may still be hidden from a shorter report.
            UsageLook::setShown(labels.at(c), true);
        }
    }
    // Going from 31 rows to 7 hides the labels at 7 to 30 and leaves them in the list.
    for (qsizetype r = rowCount; r < m_cellLabels.size(); ++r) {
        for (TextLabel *label : std::as_const(m_cellLabels.at(r)))
            UsageLook::setShown(label, false);
    }
    // Updated only now, because the comparison above needs the count of the previous report.
    table->setRows(int(rowCount));
    UsageLook::setShown(m_table, true);
}

void DetailTableCard::exportCSV()
{
    const QString proposed = suggestedFileName(m_report.period);
    std::optional<QString> path;
    if (savePanel()) {
        path = savePanel()(proposed);
    } else {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString chosen = QFileDialog::getSaveFileName(this, tr("匯出使用量"), folder + u'/' + proposed,
                                                            tr("CSV 檔案 (*.csv)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    // A cancelled dialog and an empty path from the replacement end alike, with the signal still
    // sent, so a listener is not left waiting.
    if (!path || path->isEmpty()) {
        Q_EMIT exportFinished(false);
        return;
    }
    // Disabled until the write has answered, so a second click cannot start another export
    // meanwhile.
    m_export->setEnabled(false);
    QPointer<DetailTableCard> self(this);
    // The lines are built here, before the write starts, so a setReport() during it does not
    // change what the file gets. The card may be destroyed before the answer, hence the guarded
    // pointer.
    QCoro::connect(m_model.exportUsageCsv(csvLines(m_report, m_columns), *path), this,
                   [self](const std::optional<QString> &failed) {
                       if (!self)
                           return;
                       self->m_export->setEnabled(true);
                       // failed carries the reason and is empty on success, so a good export also
                       // clears the notice of an earlier failure.
                       self->m_failure->setVisible(failed.has_value());
                       self->m_failure->setText(failed ? tr("使用量沒有匯出：") + *failed : QString());
                       Q_EMIT self->exportFinished(!failed);
                   });
}

} // namespace OstrelApp
