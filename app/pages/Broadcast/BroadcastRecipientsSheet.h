#pragma once

// Every planned recipient of one list broadcast, with name, status, sending time
// and failure reason, narrowed to one status by a segmented control that counts
// each, and exported whole as CSV. The rows are read through the model, off the
// GUI thread, from the account the sheet was opened for whenever its broadcasts
// change, so a send under way updates the open sheet; the newest reading alone
// is shown.

#include "core/broadcast/Broadcast.h"
#include "core/broadcast/BroadcastRecipient.h"

#include <QDialog>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace OstrelApp {

class AppModel;
class KitButton;
class SegmentedControl;
class TextLabel;

class BroadcastRecipientsSheet final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxRowsBuilt = 2000;

    BroadcastRecipientsSheet(AppModel &model, QString accountId, Ostrel::Broadcast broadcast, QWidget *parent = nullptr);

    // Tests: the save panel's answer for the next export (absent: cancelled).
    using SavePanel = std::function<std::optional<QString>(const QString &proposed)>;
    static void setSavePanel(SavePanel panel);

    const std::optional<Ostrel::BroadcastRecipient::Status> &filter() const { return m_filter; }
    void setFilter(const std::optional<Ostrel::BroadcastRecipient::Status> &filter);
    // The segments shown, with the status each one selects (none: all).
    QStringList segmentTexts() const;
    const QList<Ostrel::BroadcastRecipient> &allRows() const { return m_rows; }
    QList<Ostrel::BroadcastRecipient> shownRows() const;
    // Rows drawn, in order: name, error, time, status.
    QList<QStringList> drawnRows() const;
    TextLabel *titleLabel() const { return m_title; }
    TextLabel *countLabel() const { return m_count; }
    SegmentedControl *segments() const { return m_segments; }
    KitButton *exportButton() const { return m_export; }
    KitButton *closeButton() const { return m_close; }
    const std::optional<QString> &exportFailure() const { return m_exportFailure; }
    // Readings asked for and not yet shown (tests).
    bool isReading() const { return m_reading; }

    // Writes the CSV off the GUI thread; `exported` follows, the failure (if
    // any) shown under the header.
    QCoro::Task<> exportRows();
    bool isExporting() const { return m_exporting; }

Q_SIGNALS:
    void exported();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> read();
    void redraw();

    AppModel &m_model;
    const QString m_accountId;
    Ostrel::Broadcast m_broadcast;
    std::optional<Ostrel::BroadcastRecipient::Status> m_filter;
    QList<std::optional<Ostrel::BroadcastRecipient::Status>> m_segmentStatus;
    QList<Ostrel::BroadcastRecipient> m_rows;
    quint64 m_generation = 0;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_exporting = false;
    TextLabel *m_title = nullptr;
    TextLabel *m_count = nullptr;
    SegmentedControl *m_segments = nullptr;
    KitButton *m_export = nullptr;
    KitButton *m_close = nullptr;
    TextLabel *m_failure = nullptr;
    QVBoxLayout *m_list = nullptr;
    std::optional<QString> m_exportFailure;
};

} // namespace OstrelApp
