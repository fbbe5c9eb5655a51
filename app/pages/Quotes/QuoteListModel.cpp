#include "app/pages/Quotes/QuoteListModel.h"

#include "app/model/AccountRuntime.h"

#include <QSet>

namespace OstrelApp {

using Ostrel::QuoteRequest;

namespace {

qint64 keyOf(const QuoteRequest &q)
{
    return q.id.value_or(-1);
}

} // namespace

QuoteListModel::QuoteListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void QuoteListModel::setRuntime(AccountRuntime *runtime)
{
    if (m_connection)
        disconnect(m_connection);
    m_runtime = runtime;
    if (runtime) {
        m_connection = connect(runtime, &AccountRuntime::changed, this, [this](AccountRuntime::Aspects aspects) {
            if ((aspects & AccountRuntime::Aspect::Quotes) && m_runtime)
                sync(m_runtime->quotes());
        });
    }
    sync(runtime ? runtime->quotes() : QList<QuoteRequest>());
}

int QuoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QuoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QuoteRequest &q = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return q.summary();
    case IdRole:
        return keyOf(q);
    case StatusRole:
        return int(q.status);
    default:
        return {};
    }
}

void QuoteListModel::sync(const QList<QuoteRequest> &next)
{
    bool any = false;
    QSet<qint64> wanted;
    for (const QuoteRequest &q : next)
        wanted.insert(keyOf(q));
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(keyOf(m_rows.at(row)))) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
            any = true;
        }
    }
    for (int row = 0; row < next.size(); ++row) {
        const QuoteRequest &q = next.at(row);
        int found = -1;
        for (int i = row; i < m_rows.size(); ++i) {
            if (keyOf(m_rows.at(i)) == keyOf(q)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, row, row);
            m_rows.insert(row, q);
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
        if (!(m_rows.at(row) == q)) {
            m_rows[row] = q;
            Q_EMIT dataChanged(index(row), index(row));
            any = true;
        }
    }
    if (any)
        Q_EMIT synced();
}

} // namespace OstrelApp
