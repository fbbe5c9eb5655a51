/*
 * Keeps the rows equal to the bookings of one account. setAccount() and both model signals lead to
 * follow(), which looks up the account's runtime and passes its list to sync(). From there
 * setRows() makes the changes, and synced() tells listeners when there were some.
 */
#include "app/pages/Bookings/BookingListModel.h"

#include "app/model/AppModel.h"

namespace OstrelApp {

using Ostrel::Booking;

BookingListModel::BookingListModel(AppModel &model, QObject *parent)
    : KeyedListModel<Booking>(parent)
    , m_model(model)
{
    // The account's own changes only; a runtime made anew under the same id
    // (an account restored) is followed again.
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId && (aspects & AccountRuntime::Aspect::Bookings))
            follow();
    });
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if ((aspects & AppModel::Aspect::Accounts) && m_model.runtime(m_accountId) != m_runtime)
            follow();
    });
}

void BookingListModel::setAccount(const QString &accountId)
{
    m_accountId = accountId;
    follow();
}

void BookingListModel::follow()
{
    // The runtime is looked up anew each time rather than reused. An empty id or an unknown
    // account yields null, and the empty list then clears the rows.
    m_runtime = m_accountId.isEmpty() ? nullptr : m_model.runtime(m_accountId);
    sync(m_runtime ? m_runtime->bookings() : QList<Booking>());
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

// Looks the row up by the same decimal text that keyOf() produces, so the two must stay in step.
// The result is a copy and remains usable after a later sync moves or removes the row.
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
