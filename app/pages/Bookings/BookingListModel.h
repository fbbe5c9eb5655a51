#pragma once

// One account's published bookings as a list model: it follows that runtime
// alone and turns each new list into row-level changes (rows removed, moved,
// inserted, changed in place), keyed by the booking's id, so the views above it
// keep their rows and whatever state the rows hold.

#include "core/booking/Booking.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace OstrelApp {

class AccountRuntime;

class BookingListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, StatusRole, DateRole, TimeRole };

    explicit BookingListModel(QObject *parent = nullptr);

    // Follows the runtime's bookings (none: an empty list).
    void setRuntime(AccountRuntime *runtime);
    AccountRuntime *runtime() const { return m_runtime; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Ostrel::Booking> &bookings() const { return m_rows; }
    const Ostrel::Booking &at(int row) const { return m_rows.at(row); }
    std::optional<Ostrel::Booking> find(qint64 id) const;

    // Brings the rows to `next` with row-level changes (tests call it directly).
    void sync(const QList<Ostrel::Booking> &next);

Q_SIGNALS:
    // After every sync that changed anything.
    void synced();

private:
    QPointer<AccountRuntime> m_runtime;
    QMetaObject::Connection m_connection;
    QList<Ostrel::Booking> m_rows;
};

} // namespace OstrelApp
