#include "app/pages/Bookings/BookingListModel.h"

#include "app/model/AccountRuntime.h"

namespace OstrelApp {

using Ostrel::Booking;

BookingListModel::BookingListModel(QObject *parent)
    : KeyedListModel<Booking>(parent)
{
}

void BookingListModel::setRuntime(AccountRuntime *runtime)
{
    if (m_connection)
        disconnect(m_connection);
    m_runtime = runtime;
    if (runtime) {
        m_connection = connect(runtime, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
            if ((aspects & AccountRuntime::Aspect::Bookings) && m_runtime)
                sync(m_runtime->bookings());
        });
    }
    sync(runtime ? runtime->bookings() : QList<Booking>());
}

QVariant BookingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Booking &b = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return b.displayName().value_or(b.shortSummary());
    case IdRole:
        return b.id.value_or(-1);
    case StatusRole:
        return b.status;
    case DateRole:
        return b.date;
    case TimeRole:
        return b.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> BookingListModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {IdRole, "id"}, {StatusRole, "status"}, {DateRole, "date"},
            {TimeRole, "time"}};
}

std::optional<Booking> BookingListModel::find(qint64 id) const
{
    if (const std::optional<int> row = rowOfKey(QString::number(id)))
        return rowAt(*row);
    return std::nullopt;
}

void BookingListModel::sync(const QList<Booking> &next)
{
    if (setRows(next))
        Q_EMIT synced();
}

} // namespace OstrelApp
