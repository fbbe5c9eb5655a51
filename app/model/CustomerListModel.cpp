#include "app/model/CustomerListModel.h"

#include "app/model/AppModel.h"
#include "app/model/ListText.h"

namespace OstrelApp {

namespace {

constexpr AccountRuntime::Aspects customerAspects =
    AccountRuntime::Aspects(AccountRuntime::Aspect::Conversations) | AccountRuntime::Aspect::Customers
    | AccountRuntime::Aspect::Account;

bool containsText(const QString &text, const QString &filter)
{
    return text.contains(filter, Qt::CaseInsensitive);
}

} // namespace

CustomerListModel::CustomerListModel(AppModel &model, QObject *parent)
    : KeyedListModel(parent)
    , m_model(model)
{
    connect(&model, &AppModel::accountChanged, this, [this](const QString &accountId, AccountRuntime::Aspects aspects) {
        if ((aspects & customerAspects) && (m_all || accountId == m_accountId))
            refresh();
    });
    connect(&model, &AppModel::changed, this, [this](AppModel::Aspects aspects) {
        if (aspects & AppModel::Aspect::Accounts)
            refresh();
    });
}

void CustomerListModel::setScope(const QString &accountId, bool allAccounts)
{
    if (m_accountId == accountId && m_all == allAccounts)
        return;
    m_accountId = accountId;
    m_all = allAccounts;
    refresh();
}

void CustomerListModel::setFilter(const QString &text)
{
    if (m_filter == text)
        return;
    m_filter = text;
    refresh();
}

void CustomerListModel::refresh()
{
    QList<AccountRuntime::ConversationSummary> source;
    if (m_all) {
        source = m_model.allConversationSummaries();
    } else if (AccountRuntime *rt = m_model.runtime(m_accountId)) {
        source = rt->conversationSummaries();
    }
    QList<CustomerListRow> next;
    next.reserve(source.size());
    for (auto &summary : source) {
        if (!m_filter.isEmpty() && !containsText(summary.name, m_filter) && !containsText(summary.lastText, m_filter)
            && std::none_of(summary.tags.cbegin(), summary.tags.cend(),
                            [this](const QString &tag) { return containsText(tag, m_filter); }))
            continue;
        CustomerListRow row;
        if (const AccountRuntime *rt = m_model.runtime(summary.accountId)) {
            row.accountName = rt->account().name;
            row.accountColor = rt->account().colorIndex;
        }
        row.showAccount = m_all;
        row.summary = std::move(summary);
        next.append(std::move(row));
    }
    setRows(std::move(next));
}

QString CustomerListModel::accessibleText(const CustomerListRow &row, const QDateTime &now)
{
    const auto &s = row.summary;
    QStringList parts{s.name};
    if (row.showAccount)
        parts << row.accountName;
    if (s.awaitingReply)
        parts << QStringLiteral("尚未回覆");
    if (s.humanUntil)
        parts << QStringLiteral("人工模式中");
    if (s.blocked)
        parts << QStringLiteral("黑名單");
    if (!s.tags.isEmpty())
        parts << QStringLiteral("標籤：") + s.tags.join(u'、');
    parts << s.lastText.simplified() << ListText::spokenTime(s.lastDate, now);
    return parts.join(QStringLiteral("，"));
}

QVariant CustomerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CustomerListRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.summary.name;
    case Qt::AccessibleTextRole:
        return accessibleText(row, QDateTime::currentDateTime());
    case Qt::ToolTipRole:
        return row.summary.lastText;
    case UserIdRole:
        return row.summary.userId;
    case AccountIdRole:
        return row.summary.accountId;
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomerListModel::roleNames() const
{
    QHash<int, QByteArray> names = KeyedListModel::roleNames();
    names.insert(UserIdRole, "userId");
    names.insert(AccountIdRole, "accountId");
    return names;
}

} // namespace OstrelApp
