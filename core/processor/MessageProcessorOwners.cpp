// The shop owners' side of the chat: hand-off alerts pushed to them, and the
// booking commands they type into the official account's chat.

#include "core/processor/MessageProcessor.h"

#include "core/booking/Booking.h"
#include "core/booking/BookingFlow.h"
#include "core/settings/AppSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

#include <QRegularExpression>

namespace Ostrel {

namespace {

const QString s_notify = QStringLiteral("notify");
const QString s_booking = QStringLiteral("booking");

// An alert quotes at most this many of the customer's messages, each cut to 80 characters.
constexpr int s_recentLines = 3;
constexpr int s_lineCharacters = 80;

const QRegularExpression &ownerCommandRegex()
{
    // Anchored at both ends, so the whole message has to be the command. "接受預約 #12" and "婉拒預約12"
    // match, while a sentence that merely mentions a cancelled booking does not.
    static const QRegularExpression expression(
        QStringLiteral("^(接受|確認|同意|婉拒|取消|拒絕)\\s*預約\\s*#?\\s*(\\d+)$"));
    return expression;
}

const QRegularExpression &ownerNoteRegex()
{
    // The dot also matches line breaks, so a note may run over several lines. "備註預約 #12：靠窗" gives
    // booking 12 and the note "靠窗".
    static const QRegularExpression expression(
        QStringLiteral("^(備註|註記|附註)\\s*預約\\s*#?\\s*(\\d+)\\s*[:：,，\\s]*(.+)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return expression;
}

// Full-width forms folded to half-width, then trimmed: the form in which chat
// commands are read.
QString commandForm(const QString &text)
{
    // Folding comes first, so owners can type "＃１２" on a full-width keyboard and the digits are
    // still recognised.
    return Text::trimmedWhitespace(Text::halfWidth(text));
}

std::optional<qint64> bookingNumber(const QString &digits)
{
    bool ok = false;
    // The pattern accepts any number of digits. One too large for 64 bits sets ok to false and
    // gives no number, instead of the 0 that toLongLong returns on failure.
    const qint64 number = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

QCoro::Task<void> MessageProcessor::notifyOwners(QString userId, QString question, QString reason)
{
    // The settings are read for each alert, and so is the list of owners.
    const AppSettings settings = currentSettings();
    const QStringList owners = AppSettings::parseUserIds(settings.handoffNotifyUserIds);
    if (owners.isEmpty())
        co_return;
    KnowledgeStore &store = *m_deps.store;

    // The first fallback covers a failed read, the second a customer without a stored name.
    const QString name = store.displayName(userId).valueOr(std::nullopt).value_or(QStringLiteral("顧客"));
    QStringList lines;
    for (const ConversationMessage &message : store.recentMessages(userId, 4).valueOr({})) {
        if (message.role == u"user")
            lines.append(u"・" + Text::prefixGraphemes(message.text, s_lineCharacters));
    }
    // Keeps the latest three. With four customer messages one is skipped from the front (4 - 3 =
    // 1); with two the difference is negative, and max makes it 0, so both stay.
    lines = lines.mid(std::max<qsizetype>(lines.size() - s_recentLines, 0));
    // When none of the recent rows is the customer's, or they could not be read, the question
    // itself is quoted so that the alert has some content.
    if (lines.isEmpty())
        lines.append(u"・" + Text::prefixGraphemes(question, s_lineCharacters));

    QString text = QStringLiteral("【");
    if (!m_deps.accountName.isEmpty())
        text += m_deps.accountName + u"・";
    // Only the last six characters of the user id are shown. The pause is merely announced here,
    // with its length taken from the rules; this method does not set it.
    text += u"需要專人回覆】\n顧客：" + name + u"（…" + userId.right(6) + u"）\n原因：" + reason + u"\n最近訊息：\n"
          + lines.join(u'\n') + u"\n\nAI 已暫停回覆此顧客 " + QString::number(settings.rules.humanModeMinutes)
          + u" 分鐘，請到 LINE 官方帳號或「Vorsk」的對話視窗回覆。";

    const QStringList texts{text};
    for (const QString &owner : owners) {
        // Owners are notified one after another. A failed push is logged and the loop goes on, so
        // one unreachable owner does not keep the alert from the rest.
        const auto pushed = co_await sendPushTexts(owner, texts, QList<QuickReply>());
        if (pushed) {
            store.increment(QStringLiteral("pushNotify"), 1, Instant::now());
            log(LogLevel::Info, s_notify, u"已推播通知給 …" + owner.right(6));
        } else {
            log(LogLevel::Warning, s_notify,
                u"推播通知給 …" + owner.right(6) + u" 失敗：" + pushed.error().errorDescription());
        }
    }
}

std::optional<MessageProcessor::OwnerCommand> MessageProcessor::parseOwnerCommand(const QString &text)
{
    const QString form = commandForm(text);
    // The two patterns begin with different verbs, so a text can match only one of them. A
    // decision whose number is too large falls through and ends as no command.
    if (const auto match = ownerCommandRegex().match(form); match.hasMatch()) {
        if (const auto number = bookingNumber(match.captured(2))) {
            static const QStringList accepting{QStringLiteral("接受"), QStringLiteral("確認"), QStringLiteral("同意")};
            // Every verb outside the accepting list counts as declining. This holds because the
            // pattern lets only six verbs through, so a verb added there must be sorted here as
            // well.
            return OwnerCommand{accepting.contains(match.captured(1)) ? OwnerCommand::Kind::Accept
                                                                       : OwnerCommand::Kind::Decline,
                                *number, {}};
        }
    }
    if (const auto match = ownerNoteRegex().match(form); match.hasMatch()) {
        const auto number = bookingNumber(match.captured(2));
        const QString note = Text::trimmedWhitespace(match.captured(3));
        if (number && !note.isEmpty())
            return OwnerCommand{OwnerCommand::Kind::Note, *number, note};
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ProcessingOutcome>> MessageProcessor::handleOwnerCommand(QString text, QString ownerId)
{
    Q_UNUSED(ownerId); // any listed owner may act on any booking of the account
    const auto command = parseOwnerCommand(text);
    // An empty result tells the caller that the text was not a command, in contrast to a command
    // that failed, which gets a reply.
    if (!command)
        co_return std::nullopt;
    const AppSettings settings = currentSettings();
    KnowledgeStore &store = *m_deps.store;
    const QString number = QString::number(command->bookingId);
    // Builds the answer to the owner. The booking id is attached once a change was attempted, and
    // left out when the booking was not found or needed no change.
    const auto reply = [](QString text, std::optional<qint64> bookingId) {
        return ProcessingOutcome{.kind = ProcessingOutcome::Kind::OwnerAction,
                                 .replyText = std::move(text),
                                 .source = QStringLiteral("owner"),
                                 .elapsed = 0,
                                 .bookingId = bookingId};
    };

    auto booking = store.booking(command->bookingId);
    if (!booking)
        co_return reply(u"找不到預約 #" + number + u"，可能已被刪除。", std::nullopt);

    if (command->kind == OwnerCommand::Kind::Note) {
        // A new note goes on a line below the earlier ones and never replaces them.
        booking->staffNote = booking->staffNote.isEmpty() ? command->note : booking->staffNote + u'\n' + command->note;
        if (const auto saved = store.saveBooking(*booking); !saved) {
            const QString failure = u"預約 #" + number + u" 的備註沒有存到：" + saved.error().message;
            log(LogLevel::Error, s_booking, tag() + failure);
            co_return reply(failure, booking->id);
        }
        log(LogLevel::Info, s_booking, tag() + u"店家在 LINE 為預約 #" + number + u" 加備註");
        co_return reply(u"已為預約 #" + number + u" 加上備註：" + command->note + u"\n（顧客不會看到店家備註）",
                        booking->id);
    }

    const bool accept = command->kind == OwnerCommand::Kind::Accept;
    const QString target = QString::fromUtf16(accept ? Booking::statusConfirmed : Booking::statusCancelled);
    // Stops a repeated command, for example from a second owner, before the customer is notified
    // again.
    if (booking->status == target)
        co_return reply(u"預約 #" + number + u" 已經是「" + booking->statusLabel() + u"」，不用重複處理。", std::nullopt);
    // Completed is the only final status here. A cancelled booking can still be accepted, and a
    // confirmed one declined.
    if (booking->status == QString::fromUtf16(Booking::statusDone))
        co_return reply(u"預約 #" + number + u" 已標記完成，無法再變更。", std::nullopt);

    booking->status = target;
    if (const auto saved = store.saveBooking(*booking); !saved) {
        // The status did not change: the customer hears nothing of it.
        const QString failure = u"預約 #" + number + u" 的狀態沒有改成功，未通知顧客：" + saved.error().message;
        log(LogLevel::Error, s_booking, tag() + failure);
        co_return reply(failure, booking->id);
    }
    // Rendered after the new status has been set and saved, so the text is made from the booking
    // as it now stands.
    const QString customerText = BookingFlow::render(
        accept ? settings.booking.acceptedMessage : settings.booking.declinedMessage, *booking);
    const QString verb = accept ? QStringLiteral("接受") : QStringLiteral("婉拒");
    const QStringList texts{customerText};
    const auto pushed = co_await sendPushTexts(booking->userId, texts, QList<QuickReply>());
    const QString done = tag() + u"店家在 LINE " + verb + u"預約 #" + number;
    // The booking keeps its new status although the customer was not reached. The reply says so,
    // and the message is neither added to the conversation nor counted as a push.
    if (!pushed) {
        const QString failure = u"預約 #" + number + u" 已改為「" + booking->statusLabel() + u"」，但通知顧客失敗："
                              + pushed.error().errorDescription();
        log(LogLevel::Warning, s_booking, failure);
        log(LogLevel::Info, s_booking, done);
        co_return reply(failure, booking->id);
    }
    (void)store.appendMessage(booking->userId, QStringLiteral("staff"), customerText, QStringLiteral("booking"));
    store.increment(QStringLiteral("pushManual"), 1, Instant::now());
    log(LogLevel::Info, s_booking, done);
    // A missing name becomes an empty string, because the sentence below already contains the word
    // for customer.
    const QString customer = store.displayName(booking->userId).valueOr(std::nullopt).value_or(QString());
    co_return reply(u"已" + verb + u"預約 #" + number + u"，並通知顧客 " + customer + u"。", booking->id);
}

} // namespace Ostrel
