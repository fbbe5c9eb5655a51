// The test copy of a broadcast to the shop's own notification recipients.

#include "app/model/AppModel.h"
#include "app/model/AppModelBroadcastShared.h"

#include "core/errors/ErrorText.h"

#include <QUuid>

namespace OstrelApp {

using namespace Ostrel;
using namespace BroadcastOps;
using Stop = BroadcastSender::Stop;

// Validates the broadcast, then pushes its messages to each userId in the account's notification
// setting, one after another. The result is the text of a refusal or failure, or nullopt once
// every push succeeded. Unlike a real start it takes no claim and saves no record.
QCoro::Task<std::optional<QString>> AppModel::sendBroadcastTest(Broadcast b)
{
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(&current());
    const std::optional<QString> invalid = co_await validateBroadcast(b, rt);
    if (!alive(self, rt))
        co_return QStringLiteral("帳號已經移除");
    if (invalid)
        co_return *invalid;
    const QStringList owners = AppSettings::parseUserIds(rt->settings().handoffNotifyUserIds);
    if (owners.isEmpty())
        co_return QStringLiteral("還沒有設定通知對象。請先到「LINE 連線」頁填入你自己的 userId。");
    const std::optional<ContentDeck> deck = BroadcastChecks::deck(b, broadcastContext(rt));
    const std::shared_ptr<LineClient> line = rt->line();
    for (const QString &owner : owners) {
        const auto known = rt->displayNames().constFind(owner);
        const std::optional<QString> name =
            known == rt->displayNames().constEnd() ? std::nullopt : std::optional<QString>(*known);
        // Built anew for each owner because the name differs; nullopt stands for an owner with no
        // known display name.
        const QList<LineOutgoing> messages = b.content.messages(deck, name);
        const LineResult<void> pushed = co_await line->push(owner, messages, QUuid::createUuid(), std::nullopt);
        if (!alive(self, rt))
            co_return QStringLiteral("帳號已經移除");
        // The first failure ends the test: with three owners and the second failing, the first
        // already has the copy and the third gets none.
        if (!pushed) {
            m_log.warning(category, QStringLiteral("試發失敗：") + pushed.error().errorDescription());
            co_return QStringLiteral("試發失敗：") + ErrorText::line(pushed.error());
        }
    }
    // The result is ignored, since the copies are already out.
    co_await refreshBroadcastContext(rt);
    co_return std::nullopt;
}

} // namespace OstrelApp
