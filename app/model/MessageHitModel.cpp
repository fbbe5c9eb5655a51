#include "app/model/MessageHitModel.h"

#include "app/model/AppModel.h"
#include "app/model/ListText.h"

namespace OstrelApp {

MessageHitModel::MessageHitModel(AppModel &model, QObject *parent)
    : KeyedListModel(parent)
    , m_model(model)
{
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if (accountId == m_accountId && (aspects & AccountRuntime::Aspect::Conversations) && !m_hits.isEmpty())
            rename();
    });
}

void MessageHitModel::setHits(const QString &accountId, QList<Ostrel::MessageHit> hits)
{
    m_accountId = accountId;
    m_hits = std::move(hits);
    rename();
}

void MessageHitModel::rename()
{
    const AccountRuntime *rt = m_model.runtime(m_accountId);
    QList<MessageHitRow> next;
    next.reserve(m_hits.size());
    for (const Ostrel::MessageHit &hit : std::as_const(m_hits))
        next.append({hit, rt ? rt->customerName(hit.userId) : AccountRuntime::fallbackCustomerName(hit.userId)});
    setRows(std::move(next));
}

QString MessageHitModel::roleLabel(const QString &role)
{
    if (role == u"user")
        return QStringLiteral("顧客");
    if (role == u"staff")
        return QStringLiteral("店家");
    return QStringLiteral("AI");
}

QString MessageHitModel::accessibleText(const MessageHitRow &row, const QDateTime &now)
{
    return QStringList{row.name, roleLabel(row.hit.role), row.hit.text.simplified(),
                       ListText::spokenTime(row.hit.createdAt, now)}
        .join(QStringLiteral("，"));
}

QVariant MessageHitModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MessageHitRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.hit.text;
    case Qt::AccessibleTextRole:
        return accessibleText(row, QDateTime::currentDateTime());
    case UserIdRole:
        return row.hit.userId;
    default:
        return {};
    }
}

} // namespace OstrelApp
