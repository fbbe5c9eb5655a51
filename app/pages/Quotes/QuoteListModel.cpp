#include "app/pages/Quotes/QuoteListModel.h"

#include "app/model/AccountRuntime.h"

namespace OstrelApp {

using Ostrel::QuoteRequest;

QuoteListModel::QuoteListModel(QObject *parent)
    : KeyedListModel<QuoteRequest>(parent)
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

QVariant QuoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QuoteRequest &q = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return q.summary();
    case IdRole:
        return q.id.value_or(-1);
    case StatusRole:
        return int(q.status);
    default:
        return {};
    }
}

void QuoteListModel::sync(const QList<QuoteRequest> &next)
{
    if (setRows(next))
        Q_EMIT synced();
}

} // namespace OstrelApp
