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
class AppModel;

class BookingListModel final : public KeyedListModel<Ostrel::Booking>
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, StatusRole, DateRole, TimeRole };

    explicit BookingListModel(AppModel &model, QObject *parent = nullptr);

    // Follows the account's bookings as its runtime publishes them (none,
    // or an account that is gone: an empty list).
    void setAccount(const QString &accountId);
    const QString &accountId() const { return m_accountId; }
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
    void follow();

    AppModel &m_model;
    QString m_accountId;
    QPointer<AccountRuntime> m_runtime;
};

} // namespace OstrelApp
