#include "core/booking/BookingConversations.h"

#include "core/text/TextTokenizer.h"
#include "core/booking/BookingExtractor.h"
#include "core/booking/BookingFlow.h"
#include "core/booking/BookingTurnStore.h"
#include "core/booking/FlowTexts.h"
#include "core/foundation/EventLog.h"
#include "core/line/LineClient.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Text.h"
#include "core/util/ThreadHop.h"

#include <QLocale>

namespace Ostrel {

namespace {

QStringList list(std::initializer_list<const char16_t *> items)
{
    QStringList result;
    for (const char16_t *item : items)
        result.append(QString::fromUtf16(item));
    return result;
}

QuickReply button(const QString &label, const QString &text)
{
    return QuickReply::make(label, text);
}

QuickReply button(const QString &text)
{
    return QuickReply::make(text, text);
}

// The coming day with the given weekday (Sunday 1 … Saturday 7), one to seven
// days after `today`.
QDate coming(QDate today, int weekday)
{
    // Qt numbers Monday 1 … Sunday 7.
    const int qtWeekday = weekday == 1 ? 7 : weekday - 1;
    QDate day = today;
    for (int i = 0; i < 7; ++i) {
        day = day.addDays(1);
        if (day.dayOfWeek() == qtWeekday)
            break;
    }
    return day;
}

QString monthSlashDay(QDate day)
{
    return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
        .toString(day, QStringLiteral("M/d"));
}

// What a customer hears when the booking dialogue ends in the staff's hands.
constexpr const char16_t *s_bookingNotRecorded = u"抱歉，系統暫時無法記錄您的預約，已請專人協助，店家會再與您聯繫。";
constexpr const char16_t *s_dateArrangedByStaff = u"已收到您的預約資料，將由專人與您聯繫安排時間，謝謝！";

} // namespace

QString BookingConversations::collectedAnswers(const BookingSession &session, const BookingSettings &settings)
{
    QStringList parts;
    if (session.date)
        parts.append(u"日期：" + BookingFlow::pretty(*session.date));
    if (session.time)
        parts.append(u"時間：" + *session.time);
    for (const BookingField &field : settings.fields) {
        const QString value = session.values.value(field.key());
        if (!value.isEmpty())
            parts.append(field.name + u"：" + value);
    }
    return parts.join(u'／');
}

ProcessingOutcome BookingConversations::handoffOutcome(const QString &reply, double elapsed, QStringList notes)
{
    ProcessingOutcome outcome;
    outcome.kind = ProcessingOutcome::Kind::Handoff;
    outcome.replyText = reply;
    outcome.source = QStringLiteral("booking");
    outcome.intent = QStringLiteral("booking");
    outcome.elapsed = elapsed;
    outcome.notes = std::move(notes);
    return outcome;
}

const QStringList &BookingConversations::quoteTriggerOnly()
{
    static const QStringList phrases = list({u"我要詢價", u"我想詢價", u"詢價", u"報價", u"估價", u"請報價", u"我要報價",
                                             u"我要估價", u"想詢價", u"要詢價"});
    return phrases;
}

const QString &BookingConversations::quoteCancelEvidence()
{
    static const QString pattern = QStringLiteral("不用了|算了|取消|不需要|先不用|不要了|不詢價|不用報價|再說吧|下次再");
    return pattern;
}

const QStringList &BookingConversations::bareBookingWords()
{
    static const QStringList words = list({u"預約", u"訂位", u"訂", u"預定", u"預訂", u"我要預約", u"我想預約",
                                           u"我要訂位", u"我想訂位"});
    return words;
}

bool BookingConversations::isBareBookingWord(const QString &message)
{
    const QString compact = TextTokenizer::normalized(TextTokenizer::contentWords(message));
    if (Text::graphemeCount(compact) > 4)
        return false;
    for (const QString &word : bareBookingWords()) {
        if (compact == TextTokenizer::normalized(word))
            return true;
    }
    return false;
}

BookingConversations::BookingConversations(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

QString BookingConversations::tag() const
{
    if (m_deps.accountName.isEmpty())
        return {};
    return u'[' + m_deps.accountName + QStringLiteral("] ");
}

double BookingConversations::secondsSince(const QDateTime &start) const
{
    return double(start.msecsTo(now())) / 1000.0;
}

QCoro::Task<BookingExtracted> BookingConversations::extract(QString message, BookingSettings settings,
                                                            QString failureNote, QStringList *notes)
{
    auto extracted = co_await m_deps.ai.extractBooking(message, settings, now());
    if (extracted)
        co_return std::move(extracted).value();
    notes->append(failureNote + extracted.error());
    co_return BookingExtracted::empty();
}

QCoro::Task<ProcessingOutcome> BookingConversations::continueBooking(BookingSession state, QString message,
                                                                     QString userId, AppSettings settings,
                                                                     QStringList notes, QDateTime start,
                                                                     bool isFirst)
{
    const BookingSettings &booking = settings.booking;
    const QString compact = TextTokenizer::normalized(TextTokenizer::contentWords(message));
    const qsizetype compactLength = Text::graphemeCount(compact);
    const bool skipModel =
        isBareBookingWord(message) || state.choosingField || (state.awaitingConfirm && compactLength < 5);

    BookingExtracted extracted;
    if (!skipModel) {
        const BookingExtracted read =
            co_await extract(message, booking, QStringLiteral("預約欄位抽取失敗："), &notes);
        const std::optional<BookingFlow::Step> expected =
            isFirst ? std::nullopt : BookingFlow::asking(state, booking);
        const BookingExtracted filtered = read.filteredByEvidence(message, booking, expected);
        if (filtered != read)
            notes.append(QStringLiteral("已忽略模型自行補上的欄位"));

        // The system's own reading of the date and time wins over the model's, but
        // it only replaces a value already collected when the date (or time) is the
        // question asked, or the model read one too: a 「3號桌」 in a note must not
        // move the booking to the third.
        using StepKind = BookingFlow::Step::Kind;
        const bool askedDate = expected && expected->kind == StepKind::AskDate;
        const bool askedTime = expected && expected->kind == StepKind::AskTime;
        extracted = filtered;
        const std::optional<QString> parsedDate = BookingFlow::parseDate(message, now(), m_deps.zone);
        if (parsedDate && (!state.date || askedDate || filtered.date)) {
            extracted.date = parsedDate;
            if (filtered.date != parsedDate)
                notes.append(u"日期由程式換算：" + *parsedDate);
        }
        std::optional<QString> parsedTime = BookingFlow::parseTime(message, false);
        if (!parsedTime && !filtered.time && askedTime)
            parsedTime = BookingFlow::parseTime(message, true);
        if (parsedTime && (!state.time || askedTime || filtered.time)) {
            extracted.time = parsedTime;
            if (filtered.time != parsedTime)
                notes.append(u"時間由程式換算：" + *parsedTime);
        }
    }

    const BookingFlow::Result result =
        BookingFlow::advance(state, message, extracted, booking, FlowTexts::booking(), isFirst, now());
    const double elapsed = secondsSince(start);

    ProcessingOutcome outcome;
    outcome.source = QStringLiteral("booking");
    outcome.intent = QStringLiteral("booking");
    outcome.elapsed = elapsed;

    switch (result.step.kind) {
    case BookingFlow::Step::Kind::Done: {
        m_deps.store.clearBookingSession(userId);
        const std::optional<Booking> made = BookingFlow::makeBooking(result.session, booking, now());
        if (!made) {
            // A shop that asks no date gets answers that make no booking of a day:
            // the staff arrange it, with everything the customer answered.
            notes.append(u"預約資料沒有日期，轉專人安排：" + collectedAnswers(result.session, booking));
            co_return handoffOutcome(QString::fromUtf16(s_dateArrangedByStaff), elapsed, std::move(notes));
        }
        const Expected<Booking, QString> saved = m_deps.store.saveBooking(*made);
        if (!saved) {
            // Nothing was stored: the customer must not be told the booking was
            // received, nor the owners alerted about booking #0. The staff take
            // over with the answers, which go with the hand-off.
            m_deps.log.error(QStringLiteral("booking"), tag() + QStringLiteral("預約無法儲存，未送出確認：")
                                                           + saved.error() + u' ' + made->date + u' ' + made->time
                                                           + u' ' + made->shortSummary());
            notes.append(u"預約無法儲存，轉專人處理：" + collectedAnswers(result.session, booking));
            co_return handoffOutcome(QString::fromUtf16(s_bookingNotRecorded), elapsed, std::move(notes));
        }
        const Booking &stored = saved.value();
        m_deps.store.increment(QStringLiteral("booking"), 1, now());
        notes.append(QStringLiteral("預約成立 #%1：%2 %3 %4")
                         .arg(*stored.id)
                         .arg(stored.date, stored.time, stored.shortSummary()));
        if (m_bookingHandler)
            co_await m_bookingHandler(stored);
        co_await notifyOwnersBooking(stored);
        outcome.kind = ProcessingOutcome::Kind::BookingConfirmed;
        outcome.replyText = BookingFlow::render(booking.confirmationMessage, stored);
        outcome.bookingId = stored.id;
        break;
    }
    case BookingFlow::Step::Kind::Cancelled:
        m_deps.store.clearBookingSession(userId);
        notes.append(result.gaveUp ? QStringLiteral("連續看不懂顧客的回答，停止預約收單")
                                   : QStringLiteral("顧客取消預約"));
        outcome.kind = ProcessingOutcome::Kind::BookingCancelled;
        outcome.replyText = result.gaveUp ? result.reply + handoffHint(settings.rules) : result.reply;
        break;
    default:
        m_deps.store.saveBookingSession(result.session);
        notes.append(u"預約步驟 " + result.step.label());
        outcome.kind = ProcessingOutcome::Kind::BookingStep;
        outcome.replyText = result.reply;
        outcome.quickReplies = bookingQuickReplies(result.step, booking, now(), false, m_deps.zone);
        break;
    }
    outcome.notes = std::move(notes);
    co_return outcome;
}

QCoro::Task<void> BookingConversations::notifyOwnersBooking(Booking booking)
{
    if (AppSettings::parseUserIds(m_deps.settings.current().handoffNotifyUserIds).isEmpty())
        co_return;
    const QString id = QString::number(booking.id.value_or(0));
    const QString customer = m_deps.store.displayName(booking.userId).value_or(QStringLiteral("顧客"));

    QStringList lines;
    lines.append(u"【" + (m_deps.accountName.isEmpty() ? QString() : m_deps.accountName + u"・") + u"新預約 #" + id
                 + u"】");
    lines.append(u"日期：" + BookingFlow::pretty(booking.date));
    if (!booking.time.isEmpty())
        lines.append(u"時間：" + booking.time);
    for (const Booking::Entry &entry : booking.entries)
        lines.append(entry.name + u"：" + entry.value);
    lines.append(u"LINE：" + customer);
    lines.append(QString());
    lines.append(QStringLiteral("按下方按鈕接受或婉拒，會自動通知顧客並更新 App 的預約狀態。"));
    lines.append(u"要加桌號或提醒，回「備註預約 #" + id + u" 內容」即可。");

    const QList<QuickReply> buttons{
        button(QStringLiteral("接受預約"), u"接受預約 #" + id),
        button(QStringLiteral("婉拒預約"), u"婉拒預約 #" + id),
    };
    co_await pushToOwners(lines.join(u'\n'), buttons, QStringLiteral("預約通知推播失敗："));
}

QCoro::Task<void> BookingConversations::pushToOwners(QString text, QList<QuickReply> buttons, QString failureMessage)
{
    // The owners as they are now, not as the event's copy of the settings had them.
    const QStringList owners = AppSettings::parseUserIds(m_deps.settings.current().handoffNotifyUserIds);
    // Named arguments: g++ 12 mishandles braced temporaries inside co_await.
    const QStringList texts(text);
    for (const QString &owner : owners) {
        const QUuid retryKey = QUuid::createUuid();
        // The client may live on a thread of its own (the processor's is).
        LineClient &line = m_deps.line;
        const auto pushed = co_await ThreadHop::call(QThread::currentThread(), line.thread(),
                                                     [&] { return line.push(owner, texts, buttons, retryKey); });
        if (pushed)
            m_deps.store.increment(QStringLiteral("pushNotify"), 1, now());
        else
            m_deps.log.warning(QStringLiteral("notify"), failureMessage + pushed.error().errorDescription());
    }
}

QList<QuickReply> BookingConversations::bookingQuickReplies(const BookingFlow::Step &step,
                                                            const BookingSettings &settings, const QDateTime &now,
                                                            bool isQuote, const QTimeZone &zone)
{
    using Kind = BookingFlow::Step::Kind;
    using FieldKind = BookingField::Kind;
    const QuickReply cancel = isQuote ? button(QStringLiteral("先不用了"), QStringLiteral("取消"))
                                      : button(QStringLiteral("取消預約"), QStringLiteral("取消預約"));
    QList<QuickReply> buttons;
    const auto skipWhenOptional = [&](const BookingField &field) {
        if (!field.required)
            buttons.append(button(QStringLiteral("跳過")));
    };
    switch (step.kind) {
    case Kind::AskField: {
        const BookingField &field = *step.field;
        switch (field.kind) {
        case FieldKind::Number:
            for (int n = 1; n <= 6; ++n)
                buttons.append(button(QString::number(n)));
            break;
        case FieldKind::Choice:
            for (const QString &option : field.options.mid(0, 11))
                buttons.append(button(option));
            break;
        case FieldKind::Date:
        case FieldKind::Amount:
            buttons.append(button(QStringLiteral("還沒決定")));
            break;
        case FieldKind::Text:
        case FieldKind::Phone:
        case FieldKind::LongText:
            break;
        }
        skipWhenOptional(field);
        buttons.append(cancel);
        break;
    }
    case Kind::AskDate: {
        const QDate today = now.toTimeZone(zone).date();
        buttons.append(button(QStringLiteral("今天")));
        buttons.append(button(QStringLiteral("明天")));
        buttons.append(button(QStringLiteral("後天")));
        const QString saturday = monthSlashDay(coming(today, 7));
        const QString sunday = monthSlashDay(coming(today, 1));
        buttons.append(button(u"週六 " + saturday, saturday));
        buttons.append(button(u"週日 " + sunday, sunday));
        buttons.append(cancel);
        break;
    }
    case Kind::AskTime: {
        const QStringList slots = settings.timeSlots.isEmpty()
            ? list({u"11:00", u"12:00", u"14:00", u"17:00", u"18:00", u"19:00"})
            : settings.timeSlots.mid(0, 12);
        for (const QString &slot : slots)
            buttons.append(button(slot));
        buttons.append(cancel);
        break;
    }
    case Kind::AskWhichField:
        for (const QString &name : BookingFlow::editableNames(settings).mid(0, 11))
            buttons.append(button(name));
        buttons.append(button(QStringLiteral("不改了")));
        break;
    case Kind::Confirm:
        buttons.append(button(isQuote ? QStringLiteral("是，送出") : QStringLiteral("是，送出預約"), QStringLiteral("是")));
        buttons.append(button(QStringLiteral("要修改"), QStringLiteral("改")));
        buttons.append(cancel);
        break;
    case Kind::Done:
    case Kind::Cancelled:
        buttons.append(cancel);
        break;
    }
    return buttons;
}

QString BookingConversations::handoffHint(const ReplyRules &rules)
{
    for (const QString &keyword : rules.handoffKeywords) {
        if (!Text::trimmedWhitespace(keyword).isEmpty())
            return u"\n需要專人協助的話，請輸入「" + keyword + u"」。";
    }
    return {};
}

} // namespace Ostrel
