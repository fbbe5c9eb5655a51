// Booking reminders pushed to customers, and the customers' attendance answers.

#include "core/processor/MessageProcessor.h"

#include "core/booking/Booking.h"
#include "core/booking/BookingFlow.h"
#include "core/settings/AppSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

#include <QDate>
#include <QRegularExpression>
#include <QUuid>

namespace Ostrel {

namespace {

// Pushes a booking reminder with two answer buttons and turns the customer's answer into a mark on
// the booking. The button texts carry the booking number, which handleAttendanceReply reads back
// when processTextChain offers it the message. A confirmation is marked and thanked; a wish to
// move also starts human mode, files a handoff request and alerts the owners. An empty result
// means the text was no usable attendance answer, and the chain goes on with it.
const QString s_booking = QStringLiteral("booking");

const QRegularExpression &attendanceRegex()
{
    // The whole message must match: "確認出席 #12" gives the word and 12, "會到" gives the word alone,
    // and "我會到" is no answer at all.
    static const QRegularExpression expression(
        QStringLiteral("^(確認出席|會準時到|會到|準時到|要改期|改期|改時間|不能到|無法到)\\s*#?\\s*(\\d+)?$"));
    return expression;
}

bool confirmsAttendance(const QString &word)
{
    // Keep in step with attendanceRegex: a confirming word added there but not here would be taken
    // as a wish to move the booking.
    static const QStringList words{QStringLiteral("確認出席"), QStringLiteral("會準時到"), QStringLiteral("會到"),
                                   QStringLiteral("準時到")};
    return words.contains(word);
}

// An attendance answer acts only on a booking that still lies ahead and may still
// take place: an old or finished booking cannot be confirmed or moved by a reply.
bool acceptsAttendance(const Booking &booking)
{
    if (booking.status != QString::fromUtf16(Booking::statusPending)
        && booking.status != QString::fromUtf16(Booking::statusConfirmed))
        return false;
    const QDate date = QDate::fromString(booking.date, QStringLiteral("yyyy-MM-dd"));
    // Today still counts as ahead, whatever the hour, and a date that does not parse is refused.
    return date.isValid() && date >= QDate::currentDate();
}

} // namespace

QCoro::Task<bool> MessageProcessor::sendReminder(Booking booking, QString kind)
{
    const AppSettings settings = currentSettings();
    // Without an id the buttons could not name the booking, nor could the reminder be marked as
    // sent.
    if (!booking.id)
        co_return false;
    KnowledgeStore &store = *m_deps.store;
    const QString id = QString::number(*booking.id);
    const QString text = BookingFlow::render(settings.booking.reminderMessage, booking);
    // The second text of each button must stay in a form attendanceRegex accepts; for booking 12
    // they are "確認出席 #12" and "要改期 #12".
    const QList<QuickReply> buttons{
        QuickReply::make(QStringLiteral("會準時到"), u"確認出席 #" + id),
        QuickReply::make(QStringLiteral("要改期"), u"要改期 #" + id),
    };
    const QStringList texts{text};
    const auto pushed = co_await sendPushTexts(booking.userId, texts, buttons);
    // On failure the method leaves before the mark, the counter and the history, so the booking
    // does not pass for reminded.
    if (!pushed) {
        log(LogLevel::Warning, s_booking,
            tag() + u"預約提醒 #" + id + u" 送出失敗：" + pushed.error().errorDescription());
        co_return false;
    }
    store.markReminderSent(*booking.id, kind);
    store.increment(QStringLiteral("pushAuto"), 1, Instant::now());
    (void)store.appendMessage(booking.userId, QStringLiteral("assistant"), text, QStringLiteral("booking"));
    // The reminder's mark on disk now, not with the next customer's message.
    (void)co_await writesSynced();
    log(LogLevel::Info, s_booking, tag() + u"已送出預約提醒 #" + id + u"（" + kind + u"）");
    co_return true;
}

QCoro::Task<std::optional<ProcessingOutcome>> MessageProcessor::handleAttendanceReply(QString text, QString userId)
{
    // Trimmed first, because the anchored expression allows no space before the word.
    const auto match = attendanceRegex().match(Text::trimmedWhitespace(Text::halfWidth(text)));
    if (!match.hasMatch())
        co_return std::nullopt;
    KnowledgeStore &store = *m_deps.store;

    std::optional<Booking> booking;
    bool ok = false;
    const qint64 number = match.captured(2).toLongLong(&ok);
    // False when no number was given, and also when the digits overflow 64 bits; both cases fall
    // back to the customer's upcoming bookings.
    if (ok) {
        booking = store.booking(number);
    } else {
        const QList<Booking> upcoming = store.upcomingBookings(userId);
        // With two or more upcoming bookings a bare "會到" could mean either, so none is chosen.
        if (upcoming.size() == 1)
            booking = upcoming.first();
    }
    // The number may have been typed by hand, so the booking must belong to the sender. A refusal
    // here leaves the store unchanged.
    if (!booking || !booking->id || booking->userId != userId || !acceptsAttendance(*booking))
        co_return std::nullopt;

    const QString id = QString::number(*booking->id);
    const bool confirming = confirmsAttendance(match.captured(1));
    store.setAttendance(*booking->id, QString::fromUtf16(confirming ? Booking::attendanceConfirmed
                                                                    : Booking::attendanceReschedule));
    // A failed read and a customer without a stored name both end as "顧客".
    const QString name = store.displayName(userId).valueOr(std::nullopt).value_or(QStringLiteral("顧客"));
    const QString when = booking->displayDate();

    if (confirming) {
        log(LogLevel::Info, s_booking, tag() + u"顧客確認出席預約 #" + id);
        // A confirmation ends here, without an alert to the owners or a change to human mode; the
        // caller delivers the reply.
        co_return ProcessingOutcome{.kind = ProcessingOutcome::Kind::OwnerAction,
                                    .replyText = u"收到，期待您 " + when + u" 的光臨！",
                                    .source = QStringLiteral("booking"),
                                    .elapsed = 0,
                                    .bookingId = booking->id};
    }

    const AppSettings settings = currentSettings();
    const QString reason = QStringLiteral("預約改期");
    const QString question = u"預約 #" + id + u" 要改期（" + when + u"）";
    (void)store.setHumanMode(userId, settings.rules.humanModeMinutes, reason);
    (void)store.addHandoffRequest(userId, reason, question);
    co_await callHandoffHandler(userId, question);

    QString alert = QStringLiteral("【");
    if (!m_deps.accountName.isEmpty())
        alert += m_deps.accountName + u"・";
    alert += u"預約 #" + id + u" 要改期】\n" + name + u" 表示 " + when
           + u" 的預約要改期，請直接在 LINE 與顧客聯繫，或到「Vorsk」的預約頁處理。";
    // The owner's answer comes back as text, which processTextChain gives to handleOwnerCommand
    // before anything else.
    const QList<QuickReply> declineButton{QuickReply::make(QStringLiteral("婉拒預約"), u"婉拒預約 #" + id)};
    const QStringList alerts{alert};
    // Read again after the wait above, so owners changed in the meantime are respected.
    const QStringList owners = AppSettings::parseUserIds(currentSettings().handoffNotifyUserIds);
    for (const QString &owner : owners) {
        const auto pushed = co_await sendPushTexts(owner, alerts, declineButton);
        // Only an alert that reached the owner counts as a push to the shop.
        if (pushed) {
            store.increment(QStringLiteral("pushNotify"), 1, Instant::now());
        } else {
            // One owner's failed push is only logged, and the loop goes on to the next.
            log(LogLevel::Warning, s_booking,
                tag() + u"改期通知推播給 …" + owner.right(6) + u" 失敗：" + pushed.error().errorDescription());
        }
    }
    log(LogLevel::Info, s_booking, tag() + u"顧客要求改期預約 #" + id);
    co_return ProcessingOutcome{.kind = ProcessingOutcome::Kind::OwnerAction,
                                .replyText = QStringLiteral("好的，已通知店家，會盡快與您聯繫安排新的時間。"),
                                .source = QStringLiteral("booking"),
                                .elapsed = 0,
                                .bookingId = booking->id};
}

} // namespace Ostrel
