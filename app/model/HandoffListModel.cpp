#include "app/model/HandoffListModel.h"

#include "app/model/AppModel.h"
#include "app/model/ListText.h"

namespace OstrelApp {

using Ostrel::HandoffRequest;

namespace {

constexpr AccountRuntime::Aspects handoffAspects =
    AccountRuntime::Aspects(AccountRuntime::Aspect::Conversations) | AccountRuntime::Aspect::Account;

} // namespace

HandoffListModel::HandoffListModel(AppModel &model, QObject *parent)
    : KeyedListModel(parent)
    , m_model(model)
{
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if ((aspects & handoffAspects) && (m_all || accountId == m_accountId))
            refresh();
    });
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
}

void HandoffListModel::setScope(const QString &accountId, bool allAccounts)
{
    if (m_accountId == accountId && m_all == allAccounts)
        return;
    m_accountId = accountId;
    m_all = allAccounts;
    refresh();
}

void HandoffListModel::setFilter(const QString &text)
{
    if (m_filter == text)
        return;
    m_filter = text;
    refresh();
}

void HandoffListModel::refresh()
{
    QList<std::pair<QString, HandoffRequest>> items;
    if (m_all) {
        items = m_model.allHandoffRequests();
    } else if (AccountRuntime *rt = m_model.runtime(m_accountId)) {
        for (const HandoffRequest &request : rt->handoffRequests())
            items.append({m_accountId, request});
    }
    QList<HandoffListRow> next;
    next.reserve(items.size());
    for (auto &[accountId, request] : items) {
        const AccountRuntime *rt = m_model.runtime(accountId);
        if (!rt)
            continue;
        HandoffListRow row;
        row.name = rt->customerName(request.userId);
        if (!m_filter.isEmpty() && !row.name.contains(m_filter, Qt::CaseInsensitive)
            && !request.question.contains(m_filter, Qt::CaseInsensitive))
            continue;
        row.accountId = accountId;
        row.replied = rt->staffReplied(request);
        row.accountName = rt->account().name;
        row.accountColor = rt->account().colorIndex;
        row.showAccount = m_all;
        row.request = std::move(request);
        next.append(std::move(row));
    }
    setRows(std::move(next));
}

QString HandoffListModel::accessibleText(const HandoffListRow &row, const QDateTime &now)
{
    QStringList parts{row.name};
    if (row.showAccount)
        parts << row.accountName;
    parts << QStringLiteral("要求轉人工：") + row.request.reasonLabel();
    if (row.request.count >= 2)
        parts << QStringLiteral("呼叫了 %1 次").arg(row.request.count);
    if (!row.request.question.isEmpty())
        parts << row.request.question.simplified();
    parts << ListText::spokenTime(row.request.createdAt, now)
          << (row.replied ? QStringLiteral("已從 App 回覆") : QStringLiteral("尚未回覆"));
    return parts.join(QStringLiteral("，"));
}

QVariant HandoffListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HandoffListRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole:
        return accessibleText(row, QDateTime::currentDateTime());
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("按 Enter 開啟對話，按空白鍵標記已處理");
    case UserIdRole:
        return row.request.userId;
    case AccountIdRole:
        return row.accountId;
    default:
        return {};
    }
}

} // namespace OstrelApp
