// The cross-account views that the menu-bar panel, the overview and the chat
// page read: the accounts' waiting customers and open hand-off requests.

#include "app/model/AppModel.h"

#include <algorithm>

namespace OstrelApp {

using namespace Ostrel;

int AppModel::totalAwaiting() const
{
    int total = 0;
    for (const AccountRuntime *rt : m_runtimes)
        total += rt->awaitingCount();
    return total;
}

qsizetype AppModel::totalOpenHandoffs() const
{
    qsizetype total = 0;
    for (const AccountRuntime *rt : m_runtimes)
        total += rt->handoffRequests().size();
    return total;
}

QList<AccountRuntime::ConversationSummary> AppModel::allConversationSummaries() const
{
    QList<AccountRuntime::ConversationSummary> rows;
    for (const AccountRuntime *rt : m_runtimes)
        rows += rt->conversationSummaries();
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.lastDate > b.lastDate; });
    return rows;
}

QList<std::pair<QString, HandoffRequest>> AppModel::allHandoffRequests() const
{
    QList<std::pair<QString, HandoffRequest>> pairs;
    for (const AccountRuntime *rt : m_runtimes) {
        for (const HandoffRequest &request : rt->handoffRequests())
            pairs.append({rt->accountId(), request});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.second.createdAt < b.second.createdAt; });
    return pairs;
}

} // namespace OstrelApp
