#include "app/pages/Bookings/BookingListModel.h"

#include "app/model/AccountRuntime.h"

namespace OstrelApp {

using Ostrel::Booking;

namespace {

qint64 keyOf(const Booking &b)
{
    return b.id.value_or(-1);
}

} // namespace

BookingListModel::BookingListModel(QObject *parent)
    : QAbstractListModel(parent)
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

int BookingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BookingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Booking &b = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return b.displayName().value_or(b.shortSummary());
    case IdRole:
        return keyOf(b);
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
    for (const Booking &b : m_rows) {
        if (b.id == id)
            return b;
    }
    return std::nullopt;
}

void BookingListModel::sync(const QList<Booking> &next)
{
    bool any = false;
    QSet<qint64> wanted;
    for (const Booking &b : next)
        wanted.insert(keyOf(b));
    // Rows that left, from the end so the earlier positions stay valid.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(keyOf(m_rows.at(row)))) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
            any = true;
        }
    }
    for (int row = 0; row < next.size(); ++row) {
        const Booking &b = next.at(row);
        int found = -1;
        for (int i = row; i < m_rows.size(); ++i) {
            if (keyOf(m_rows.at(i)) == keyOf(b)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, row, row);
            m_rows.insert(row, b);
            endInsertRows();
            any = true;
            continue;
        }
        if (found != row) {
            beginMoveRows({}, found, found, {}, row);
            m_rows.move(found, row);
            endMoveRows();
            any = true;
        }
        if (!(m_rows.at(row) == b)) {
            m_rows[row] = b;
            Q_EMIT dataChanged(index(row), index(row));
            any = true;
        }
    }
    if (any)
        Q_EMIT synced();
}

} // namespace OstrelApp
