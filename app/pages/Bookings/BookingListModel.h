#pragma once

// One account's published bookings as a list model: it follows that runtime
// alone and turns each new list into row-level changes (rows removed, moved,
// inserted, changed in place), keyed by the booking's id, so the views above it
// keep their rows and whatever state the rows hold.

#include "app/model/KeyedListModel.h"
#include "core/booking/Booking.h"

#include <QList>
#include <QPointer>

namespace OstrelApp {

class AccountRuntime;

class BookingListModel final : public KeyedListModel<Ostrel::Booking>
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, StatusRole, DateRole, TimeRole };

    explicit BookingListModel(QObject *parent = nullptr);

    // Follows the runtime's bookings (none: an empty list).
    void setRuntime(AccountRuntime *runtime);
    AccountRuntime *runtime() const { return m_runtime; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Ostrel::Booking> &bookings() const { return rows(); }
    const Ostrel::Booking &at(int row) const { return rowAt(row); }
    std::optional<Ostrel::Booking> find(qint64 id) const;

    // Brings the rows to `next` with row-level changes (tests call it directly).
    void sync(const QList<Ostrel::Booking> &next);

Q_SIGNALS:
    // After every sync that changed anything.
    void synced();

protected:
    QString keyOf(const Ostrel::Booking &b) const override { return QString::number(b.id.value_or(-1)); }

private:
    QPointer<AccountRuntime> m_runtime;
    QMetaObject::Connection m_connection;
};

} // namespace OstrelApp
