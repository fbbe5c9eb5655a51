/*
 * Keeps a list model in step with one account's quote requests. Both signal handlers and
 * setAccount() end in follow(), which looks the runtime up again by id and hands its list to
 * sync().
 */
#include "app/pages/Quotes/QuoteListModel.h"

#include "app/model/AppModel.h"

namespace OstrelApp {

using Ostrel::QuoteRequest;

QuoteListModel::QuoteListModel(AppModel &model, QObject *parent)
    : KeyedListModel<QuoteRequest>(parent)
    , m_model(model)
{
    // The account's own changes only; a runtime made anew under the same id
    // (an account restored) is followed again.
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId && (aspects & AccountRuntime::Aspect::Quotes))
            follow();
    });
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        // Comparing the runtime found now with the one held skips account changes that leave this
        // account's runtime as it was.
        if ((aspects & AppModel::Aspect::Accounts) && m_model.runtime(m_accountId) != m_runtime)
            follow();
    });
}

void QuoteListModel::setAccount(const QString &accountId)
{
    m_accountId = accountId;
    follow();
}

void QuoteListModel::follow()
{
    m_runtime = m_accountId.isEmpty() ? nullptr : m_model.runtime(m_accountId);
    // Without a runtime the rows are emptied, so those of the former account do not stay behind.
    sync(m_runtime ? m_runtime->quotes() : QList<QuoteRequest>());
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
        // A request without an id reports -1, the same fallback keyOf() uses.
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
