// The operator's actions of the conversations page that reach LINE or the
// account's database: a staff reply, the customer's profile, closing a
// hand-off, rating a reply and clearing the conversations.

#include "app/model/AppModel.h"
#include "core/line/InboundMedia.h"
#include "core/util/Text.h"

#include <QUuid>

namespace OstrelApp {

using namespace Ostrel;

namespace {

const QString manualCategory = QStringLiteral("manual");
const QString handoffCategory = QStringLiteral("handoff");

} // namespace

QCoro::Task<bool> AppModel::sendManualMessage(QString userId, QString text, bool pauseAI)
{
    const QString trimmed = Text::trimmedWhitespace(text);
    if (trimmed.isEmpty())
        co_return false;
    QPointer<AppModel> self(this);
    QPointer<AccountRuntime> rt(currentOrNull());
    if (!rt)
        co_return false;
    const std::shared_ptr<LineClient> line = rt->line();
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    const QString name = rt->account().name;

    std::optional<QString> token;
    if (MessageProcessor *processor = rt->processor())
        token = processor->takeReplyToken(userId, QDateTime::currentDateTimeUtc());
    const bool viaReply = token.has_value();
    // Each result is a variable initialised by its own await (not assigned
    // from one), the form that is safe with g++ 12's coroutines.
    std::optional<LineAPIError> failure;
    // Named arguments: g++ 12 mishandles braced temporaries inside co_await.
    const QStringList texts{trimmed};
    const QList<QuickReply> noButtons;
    if (viaReply) {
        rt->setReplyWindow(userId, std::nullopt);
        const LineResult<void> replied = co_await line->reply(*token, texts, noButtons);
        if (!replied)
            failure = replied.error();
    } else {
        const LineResult<void> pushed = co_await line->push(userId, texts, noButtons, QUuid::createUuid());
        if (!pushed)
            failure = pushed.error();
    }
    if (!self)
        co_return false;

    if (failure) {
        const LineAPIError &error = *failure;
        // A refused reply token is spent: nothing is resent on the operator's
        // behalf; the next press finds no token and pushes, at the quota's cost.
        if (viaReply && (error.isInvalidReplyToken() || error.statusCode == 400)) {
            if (rt)
                rt->setSendError(QStringLiteral("免費回覆的時間已經過了，這則還沒送出。再按一次送出會改用 Push，用掉 1 則訊息額度。"));
            m_log.info(manualCategory, u'[' + name + QStringLiteral("] 回覆權失效，等店家決定是否改用 Push"));
        } else {
            if (rt)
                rt->setSendError(error.errorDescription());
            m_log.error(manualCategory, u'[' + name + QStringLiteral("] 手動回覆失敗：") + error.errorDescription());
        }
        co_return false;
    }

    if (rt && !viaReply) {
        if (std::optional<LineQuota> quota = rt->quota()) {
            quota->used += 1;
            rt->setQuota(quota);
        }
    }
    (void)store->appendMessage(userId, QStringLiteral("staff"), trimmed,
                               viaReply ? QStringLiteral("manualReply") : QStringLiteral("manual"));
    if (rt && pauseAI)
        (void)store->setHumanMode(userId, rt->settings().rules.humanModeMinutes, QStringLiteral("店家手動回覆"));
    (void)store->clearHandoffOffer(userId);
    const QDateTime now = QDateTime::currentDateTime();
    store->increment(QStringLiteral("replied"), 1, now);
    store->increment(viaReply ? QStringLiteral("viaReply") : QStringLiteral("pushManual"), 1, now);
    if (rt) {
        rt->reloadStats();
        rt->reloadConversations();
        rt->setSendError(std::nullopt);
    }
    m_log.info(manualCategory, u'[' + name + QStringLiteral("] 店家用 ")
                                   + (viaReply ? QStringLiteral("Reply（免費）") : QStringLiteral("Push"))
                                   + QStringLiteral(" 回覆 …") + userId.right(6) + QStringLiteral("：")
                                   + Text::prefixGraphemes(trimmed, 40));
    co_return true;
}

void AppModel::fetchProfileIfNeeded(const QString &userId)
{
    AccountRuntime *current = currentOrNull();
    if (!current || current->displayNames().contains(userId) || !current->hasCredentials())
        return;
    [](QPointer<AppModel> self, QPointer<AccountRuntime> rt, QString user) -> QCoro::Task<> {
        const std::shared_ptr<LineClient> line = rt->line();
        const std::shared_ptr<KnowledgeStore> store = rt->store();
        const auto profile = co_await line->profile(user);
        if (!self || !rt || !profile)
            co_return;
        (void)store->saveProfile(user, profile->displayName, profile->pictureUrl);
        // The display names are the database's.
        rt->reloadConversations();
    }(this, current, userId);
}

void AppModel::resolveHandoff(const QString &userId, const std::optional<QString> &accountId)
{
    AccountRuntime *rt = accountId ? runtime(*accountId) : nullptr;
    if (!rt)
        rt = currentOrNull();
    if (!rt)
        return;
    rt->store()->resolveHandoffRequests(userId);
    m_log.info(handoffCategory, u'[' + rt->account().name + QStringLiteral("] 已處理 ") + rt->customerName(userId)
                                    + QStringLiteral(" 的轉人工請求"));
    rt->reloadConversations();
}

void AppModel::rate(const ConversationMessage &message, int rating)
{
    AccountRuntime *rt = currentOrNull();
    if (!rt || !message.id)
        return;
    const int previous = rt->ratings().value(*message.id, 0);
    const std::shared_ptr<KnowledgeStore> store = rt->store();
    store->rate(*message.id, rating);
    const QDateTime now = QDateTime::currentDateTime();
    if (previous == -1)
        store->increment(QStringLiteral("ratingDown"), -1, now);
    else if (previous == 1)
        store->increment(QStringLiteral("ratingUp"), -1, now);
    if (rating == -1)
        store->increment(QStringLiteral("ratingDown"), 1, now);
    else if (rating == 1)
        store->increment(QStringLiteral("ratingUp"), 1, now);
    rt->reloadConversations();
    rt->reloadStats();
}

void AppModel::clearConversations()
{
    AccountRuntime *rt = currentOrNull();
    if (!rt)
        return;
    (void)rt->store()->clearConversations();
    rt->reloadConversations();
    // Only with a set that was actually read: otherwise the folder stays as it is.
    if (const std::optional<QSet<QString>> keeping = rt->store()->referencedImageFiles())
        InboundMedia::sweep(rt->inboundDirectory(), *keeping);
}

} // namespace OstrelApp
