// Event routing: what happens to one webhook event once the consumer takes it.

#include "core/processor/MessageProcessor.h"

#include "core/line/FlexBuilder.h"
#include "core/line/LineClient.h"
#include "core/util/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

namespace Ostrel {

namespace {

const QString s_queue = QStringLiteral("queue");

QString lastSix(const QString &userId)
{
    return userId.right(6);
}

} // namespace

QCoro::Task<void> MessageProcessor::process(EventRun &current, LineEvent event, QDateTime receivedAt)
{
    // One fewer waiting: the lane that holds the event keeps the processor busy.
    int depth = m_queueDepth.load();
    while (!m_queueDepth.compare_exchange_weak(depth, std::max(depth - 1, 0))) {
    }

    // One copy of the settings for the whole event; a change saved meanwhile
    // applies from the next event on.
    const AppSettings settings = currentSettings();
    KnowledgeStore &store = *m_deps.store;

    // The identifier is recorded once the event's handling has ended (its lane
    // does it); a repetition that is still waiting in the journal was never
    // written a second time, so what remains to drop here is LINE's delivery of
    // an event handled earlier.
    if (event.webhookEventId && store.hasProcessedEvent(*event.webhookEventId)) {
        noteRepeat(*event.webhookEventId);
        co_return;
    }

    if (event.mode == u"standby")
        co_return;

    if (!event.source || event.source->type != u"user" || !event.source->userId) {
        log(LogLevel::Debug, s_queue, u"忽略非一對一事件：" + event.type);
        co_return;
    }
    const QString userId = *event.source->userId;
    const auto finish = [&] { rememberReplyToken(current, event, userId, receivedAt); };


    if (event.type == u"unfollow") {
        store.touchCustomer(userId, Instant::now(), true);
        log(LogLevel::Info, s_queue, tag() + u"顧客 …" + lastSix(userId) + u" 封鎖了官方帳號");
        finish();
        co_return;
    }

    // An event read back after a stop or a crash is not counted twice.
    if (!current.reached(WebhookJournal::Stage::Counted))
        store.increment(QStringLiteral("received"), 1, Instant::now());
    // A customer new to the shop: the profile is asked for now and stored
    // when it comes, while the event is handled; the answer does not wait for
    // it (what names the customer does, see profileSettled).
    current.profile.emplace(ensureProfile(userId));
    store.touchCustomer(userId, Instant::now(),
                        event.type == u"follow" ? std::optional<bool>(false) : std::optional<bool>());
    advanceStage(current, WebhookJournal::Stage::Counted);

    co_await route(current, event, userId, settings, receivedAt);
    co_await profileSettled(current);
    finish();
}

QCoro::Task<void> MessageProcessor::route(EventRun &current, const LineEvent &event, const QString &userId,
                                          const AppSettings &settings, const QDateTime &receivedAt)
{
    if (event.type == u"follow") {
        if (settings.forward.validURLs().isEmpty() || settings.forward.welcomeWhenForwarding) {
            QString welcome = settings.rules.welcomeMessage;
            if (!settings.rules.aiDisclosure.isEmpty())
                welcome += u'\n' + settings.rules.render(settings.rules.aiDisclosure);
            ProcessingOutcome outcome{
                .kind = ProcessingOutcome::Kind::Welcome,
                .replyText = welcome,
                .source = QStringLiteral("follow"),
                .elapsed = 0,
                .quickReplies = settings.quickRepliesFor(QStringLiteral("welcome")),
            };
            co_await deliver(current, std::move(outcome), event, userId, QStringLiteral("(加入好友)"), receivedAt, true);
        } else {
            log(LogLevel::Info, s_queue, tag() + u"有 Webhook 轉發，加入好友的歡迎訊息交給原本的服務");
        }
        co_return;
    }

    if (event.type == u"postback") {
        co_await handlePostback(current, event, userId, receivedAt);
        co_return;
    }

    if (event.type == u"message") {
        static const QStringList mediaTypes{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("audio"),
                                            QStringLiteral("file"), QStringLiteral("sticker")};
        if (event.message && mediaTypes.contains(event.message->type)) {
            // What a customer sends of media is published as it is handled.
            co_await profileSettled(current);
            co_await handleMedia(event, userId);
            co_return;
        }
        const QString text = event.message && event.message->text ? Text::trimmedWhitespace(*event.message->text)
                                                                     : QString();
        if (event.message && event.message->type == u"text" && !text.isEmpty()) {
            co_await processTextChain(current, event, userId, text, settings, receivedAt);
        } else {
            log(LogLevel::Debug, s_queue,
                u"忽略非文字訊息 " + (event.message ? event.message->type : QStringLiteral("?")));
        }
        co_return;
    }

    log(LogLevel::Debug, s_queue, u"忽略事件 " + event.type);
}

QCoro::Task<void> MessageProcessor::processTextChain(EventRun &current, const LineEvent &event, const QString &userId,
                                                     const QString &text, const AppSettings &settings,
                                                     const QDateTime &receivedAt)
{
    KnowledgeStore &store = *m_deps.store;

    // Owners come first: their commands act on bookings; any other text of theirs
    // is handled like a customer's.
    if (AppSettings::parseUserIds(settings.handoffNotifyUserIds).contains(userId)) {
        if (auto outcome = co_await handleOwnerCommand(text, userId)) {
            co_await deliver(current, std::move(*outcome), event, userId, text, receivedAt, false);
            co_return;
        }
    }

    if (settings.forward.isIgnored(text)) {
        if (!current.reached(WebhookJournal::Stage::Stored))
            (void)store.appendMessage(userId, QStringLiteral("user"), text, QStringLiteral("ignored"));
        advanceStage(current, WebhookJournal::Stage::Stored);
        log(LogLevel::Info, s_queue,
            tag() + u"「" + Text::prefixGraphemes(text, 20) + u"」屬於不回應的關鍵字，Vorsk不回覆");
        co_await profileSettled(current);
        emitSilent(userId, text, ProcessingOutcome::Kind::Ignored, QStringLiteral("ignoredKeyword"));
        co_return;
    }

    // Stored once, also when the answer is cut off by a stop and the event is
    // read back at the next start.
    if (!current.reached(WebhookJournal::Stage::Stored))
        (void)store.appendMessage(userId, QStringLiteral("user"), text, QString());
    advanceStage(current, WebhookJournal::Stage::Stored);

    if (store.customerNote(userId).blocked) {
        log(LogLevel::Info, s_queue, tag() + u"黑名單顧客 …" + lastSix(userId) + u" 來訊，不回覆，只通知店家");
        // Named argument: g++ 12 can destroy temporaries of a co_await twice.
        QString marked = u"（黑名單）" + text;
        co_await profileSettled(current);
        co_await callHandoffHandler(userId, std::move(marked));
        emitSilent(userId, text, ProcessingOutcome::Kind::HumanMode, QStringLiteral("blocked"));
        co_return;
    }

    if (auto outcome = co_await handleAttendanceReply(text, userId)) {
        co_await deliver(current, std::move(*outcome), event, userId, text, receivedAt, true);
        co_return;
    }

    if (!settings.autoReplyEnabled) {
        log(LogLevel::Info, s_queue, u"自動回覆已暫停，略過 " + lastSix(userId));
        co_await profileSettled(current);
        emitSilent(userId, text, ProcessingOutcome::Kind::Paused, QStringLiteral("paused"));
        co_return;
    }

    if (store.isInHumanMode(userId).valueOr(false)) {
        log(LogLevel::Info, s_queue, u"使用者 " + lastSix(userId) + u" 在人工模式，AI 不回覆");
        co_await profileSettled(current);
        emitSilent(userId, text, ProcessingOutcome::Kind::HumanMode, QStringLiteral("humanMode"));
        co_return;
    }

    // The most recently updated deck with the whole message as a keyword.
    if (const auto deck = store.contentDeckMatchingKeyword(text)) {
        ProcessingOutcome outcome{
            .kind = ProcessingOutcome::Kind::Content,
            .replyText = deck->name,
            .source = u"deck:" + deck->id,
            .elapsed = 0,
            .messages = FlexBuilder::messages(*deck, 1, 0, {}),
        };
        co_await deliver(current, std::move(outcome), event, userId, text, receivedAt, true);
        co_return;
    }

    const auto loading = startLoadingAnimation(userId);
    ProcessingOutcome outcome = co_await answer(text, userId);
    // An animation that has not left by now would only show after the answer.
    loading->store(false);
    co_await deliver(current, std::move(outcome), event, userId, text, receivedAt, true);
}

std::shared_ptr<std::atomic<bool>> MessageProcessor::startLoadingAnimation(const QString &userId)
{
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    // Nobody waits for the animation, and its failure changes nothing.
    QPointer<LineClient> line = m_deps.line;
    if (!line)
        return wanted;
    // Asked for once the answer chain yields (it waits for the model, say): an
    // answer that is ready at once ends the animation the moment it arrives,
    // and the request would only stand in front of replies on the way to LINE.
    // The turn is the processor's, and it alone decides: the client, on a
    // thread of its own, is handed the request from there, ahead of the reply
    // that the chain hands it later, and sends it whenever it gets to it.
    QMetaObject::invokeMethod(
        this,
        [line, userId, wanted] {
            if (!line || !wanted->load())
                return;
            QMetaObject::invokeMethod(
                line,
                [line, userId] {
                    if (line) {
                        auto request = line->startLoading(userId, 20);
                        Q_UNUSED(request);
                    }
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return wanted;
}

} // namespace Ostrel
