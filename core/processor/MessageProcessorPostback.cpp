// Postbacks from the system's own buttons, and the customers' stored profiles.

#include "core/processor/MessageProcessor.h"

#include "core/booking/Booking.h"
#include "core/line/FlexBuilder.h"
#include "core/line/LineClient.h"
#include "core/line/VKPostback.h"
#include "core/util/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"

namespace Ostrel {

namespace {

// Turns a tap on one of the system's buttons into a reply, and fetches customers' profiles. A
// postback is parsed into a kind and must pass the checks for a blocked customer and for paused
// replies; one branch of a switch then builds the messages, stores the tap as a user message and
// hands an outcome to deliver. Booking and quote buttons become a sentence that goes through
// answer, as typed text can. The profile part works through EventRun: process puts the
// ensureProfile task into it, and profileSettled takes the task out and awaits it.
const QString s_queue = QStringLiteral("queue");
const QString s_menuPrefix = QStringLiteral("〔選單〕");
const QString s_menuButton = QStringLiteral("選單按鈕");
const QString s_postback = QStringLiteral("postback");

// Further bookings are left out of the answer without a word about them.
constexpr int s_maxBookingLines = 10;

QString statusLabel(const QString &status)
{
    if (status == u"confirmed")
        return QStringLiteral("已確認");
    if (status == u"pending")
        return QStringLiteral("待店家確認");
    // Any other status reaches the customer as it is stored, so a new status needs its label here.
    return status;
}

// "我要預約" with the month and day of a date picker's "yyyy-MM-dd" answer.
QString bookingDateSentence(const std::optional<QMap<QString, QString>> &params)
{
    QString sentence = QStringLiteral("我要預約");
    if (!params || !params->contains(QStringLiteral("date")))
        return sentence;
    QList<qint64> numbers;
    // Pieces that are not numbers are dropped, and the conversion strips leading zeros: a month
    // "03" and a day "07" come out as 3 and 7, and the sentence ends in " 3/7".
    for (const QString &piece : params->value(QStringLiteral("date")).split(u'-', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (ok)
            numbers.append(number);
    }
    // With any other count the date cannot be told, and the plain sentence goes out without one.
    if (numbers.size() == 3)
        sentence += u' ' + QString::number(numbers[1]) + u'/' + QString::number(numbers[2]);
    return sentence;
}

} // namespace

QCoro::Task<void> MessageProcessor::handlePostback(EventRun &current, LineEvent event, QString userId,
                                                  QDateTime receivedAt)
{
    const AppSettings settings = currentSettings();
    KnowledgeStore &store = *m_deps.store;

    // An event without postback data and data that does not parse both end as an empty code.
    const std::optional<VKPostback> code =
        event.postback ? VKPostback::parse(event.postback->data) : std::optional<VKPostback>();
    if (!code) {
        log(LogLevel::Debug, s_queue, tag() + u"略過不是Vorsk的按鈕資料");
        co_return;
    }
    using Code = VKPostback::Kind;
    // Ends before anything is read from or written to the store: such a tap gets no answer and
    // leaves no record.
    if (code->kind() == Code::Tab)
        co_return;
    // Unlike a blocked customer's text, which processTextChain stores and passes to
    // callHandoffHandler, a blocked tap is dropped without a trace.
    if (store.customerNote(userId).blocked)
        co_return;
    if (!settings.autoReplyEnabled)
        co_return;
    // A failed read counts as not being in human mode. Only the booking, quote and handoff
    // branches look at this value; menu contents, decks and the booking list are still answered
    // while a person has the chat.
    const bool humanMode = store.isInHumanMode(userId).valueOr(false);

    const QString data = event.postback->data;
    // This lambda and the ones below hold the handler's locals by reference, so they may only run
    // while its frame is alive. Those that are coroutines must be awaited on the spot, as every
    // branch does; a task kept for later would outlive its arguments.
    const auto record = [&](const QString &label) {
        (void)store.appendMessage(userId, QStringLiteral("user"), s_menuPrefix + label, s_postback);
    };
    // The label stands in as the reply text, while what the customer sees travels in messages.
    const auto content = [&](const QString &label, const QString &source, QList<LineOutgoing> messages) {
        return ProcessingOutcome{.kind = ProcessingOutcome::Kind::Content,
                                 .replyText = label,
                                 .source = source,
                                 .elapsed = 0,
                                 .messages = std::move(messages)};
    };
    // The target of a button that no longer exists.
    const auto outdated = [&](const QString &word) -> QCoro::Task<void> {
        log(LogLevel::Warning, s_queue, tag() + u"按鈕指向的" + word + u"已不存在（" + data + u"）");
        // The target's own title is gone with it, so the history gets the general button label.
        record(s_menuButton);
        QList<LineOutgoing> apology{
            LineOutgoing::text(QStringLiteral("不好意思，這個按鈕的內容已經更新了，請重新打開選單再點一次 🙏"))};
        // The outcome and the question are named locals, not temporaries inside the co_await, for
        // the compiler reason noted in processTextChain.
        ProcessingOutcome outcome = content(s_menuButton, QStringLiteral("postback:missing"), std::move(apology));
        const QString question = s_menuPrefix + s_menuButton;
        co_await deliver(current, std::move(outcome), event, userId, question, receivedAt, true);
    };
    const auto sendContent = [&](const QString &label, const QString &source,
                                 QList<LineOutgoing> messages) -> QCoro::Task<void> {
        // Stored ahead of the delivery, so the tap is in the history before deliver runs, whatever
        // becomes of the reply.
        record(label);
        ProcessingOutcome outcome = content(label, source, std::move(messages));
        const QString question = s_menuPrefix + label;
        co_await deliver(current, std::move(outcome), event, userId, question, receivedAt, true);
    };

    switch (code->kind()) {
    case Code::Tab:
        co_return;

    case Code::Area: {
        const auto area = store.richMenuArea(code->identifier());
        if (!area) {
            co_await outdated(QStringLiteral("選單區塊"));
            co_return;
        }
        const QString label = area->title.isEmpty() ? s_menuButton : area->title;
        QList<LineOutgoing> messages;
        // A deck takes precedence: when the area names one, its action text is not used.
        if (!area->action.deckId.isEmpty()) {
            const auto deck = store.contentDeck(area->action.deckId);
            if (!deck) {
                co_await outdated(QStringLiteral("內容組"));
                co_return;
            }
            messages = FlexBuilder::messages(*deck, 1, 0, {});
        } else {
            // Tested after rendering, because a text may also come out empty there. The label is
            // never empty, so a button with neither title nor text still sends "選單按鈕".
            QString text = settings.rules.render(area->action.text);
            if (text.isEmpty())
                text = label;
            messages = {LineOutgoing::text(text, settings.quickRepliesFor(QStringLiteral("content")))};
        }
        const QString source = u"menu:" + code->identifier();
        co_await sendContent(label, source, std::move(messages));
        co_return;
    }

    case Code::Deck:
    case Code::ListPage:
    case Code::ListItem:
    case Code::TabCard: {
        // For these four kinds the identifier is a deck's, and the number picks a page, an item or
        // a tab within it.
        const auto deck = store.contentDeck(code->identifier());
        if (!deck) {
            const QString word = code->kind() == Code::ListPage   ? QStringLiteral("清單")
                                 : code->kind() == Code::ListItem ? QStringLiteral("清單項目")
                                                                  : QStringLiteral("內容組");
            co_await outdated(word);
            co_return;
        }
        const QString source = u"deck:" + deck->id;
        const qint64 number = code->number();
        switch (code->kind()) {
        case Code::Deck: {
            QList<LineOutgoing> messages = FlexBuilder::messages(*deck, 1, 0, {});
            co_await sendContent(deck->name, source, std::move(messages));
            break;
        }
        case Code::ListPage: {
            const QString label = deck->name + u" 第 " + QString::number(number) + u" 頁";
            QList<LineOutgoing> page{FlexBuilder::listPage(*deck, int(number))};
            co_await sendContent(label, source, std::move(page));
            break;
        }
        case Code::ListItem: {
            const auto item = FlexBuilder::listItem(*deck, int(number));
            // The range is tested on the 64-bit number, since the cast to int can wrap: with three
            // items, 4294967297 becomes 1 and would find an item, but fails this test. It also
            // guards the index used for the title below.
            if (!item || number < 0 || number >= deck->items.size()) {
                co_await outdated(QStringLiteral("清單項目"));
                break;
            }
            QList<LineOutgoing> entry{*item};
            co_await sendContent(deck->items[int(number)].title, source, std::move(entry));
            break;
        }
        // Only TabCard gets here. A number outside the items changes just the label, which then
        // repeats the deck's name in place of the tab's title.
        default: {
            const QString tabTitle =
                number >= 0 && number < deck->items.size() ? deck->items[int(number)].title : deck->name;
            const QString label = deck->name + u"・" + tabTitle;
            QList<LineOutgoing> card{FlexBuilder::tabCard(*deck, int(number))};
            co_await sendContent(label, source, std::move(card));
            break;
        }
        }
        co_return;
    }

    case Code::MyBookings: {
        const QList<Booking> bookings = store.upcomingBookings(userId);
        QString text = QStringLiteral("目前沒有尚未完成的預約。");
        if (!bookings.isEmpty()) {
            QStringList lines;
            for (const Booking &booking : bookings.mid(0, s_maxBookingLines)) {
                // The number shown is the booking's id, the same one handleAttendanceReply accepts
                // after "#".
                lines.append(u"・#" + QString::number(booking.id.value_or(0)) + u' ' + booking.displayDate() + u"（"
                             + statusLabel(booking.status) + u"）");
            }
            text = u"您的預約：\n" + lines.join(u'\n');
        }
        QList<LineOutgoing> list{LineOutgoing::text(text)};
        co_await sendContent(QStringLiteral("我的預約"), QStringLiteral("myBookings"), std::move(list));
        co_return;
    }

    case Code::Booking:
    case Code::BookingDate:
    case Code::Quote: {
        // While a person has the chat, the tap is neither stored nor answered.
        if (humanMode)
            co_return;
        QString sentence;
        if (code->kind() == Code::BookingDate) {
            // The chosen date comes with the event's params, not in the button's own data.
            sentence = bookingDateSentence(event.postback->params);
        } else {
            sentence = code->kind() == Code::Booking ? QStringLiteral("我要預約") : QStringLiteral("我要詢價");
            if (!code->text().isEmpty())
                sentence += u' ' + code->text();
        }
        (void)store.appendMessage(userId, QStringLiteral("user"), sentence, s_postback);
        // The sentence was stored without the menu prefix and goes straight to answer, past the
        // attendance and deck keyword checks that typed text meets in processTextChain.
        ProcessingOutcome outcome = co_await answer(sentence, userId);
        co_await deliver(current, std::move(outcome), event, userId, sentence, receivedAt, true);
        co_return;
    }

    case Code::Handoff: {
        if (humanMode)
            co_return;
        const QString label = QStringLiteral("找真人");
        record(label);
        const ReplyRules &rules = settings.rules;
        // Without an off-hours message the ordinary handoff message is used around the clock.
        const bool offHours = isOffHours(rules, Instant::now()) && !rules.offHoursMessage.isEmpty();
        ProcessingOutcome outcome{.kind = ProcessingOutcome::Kind::Handoff,
                                  .replyText = rules.render(offHours ? rules.offHoursMessage : rules.handoffMessage),
                                  .source = QStringLiteral("handoff"),
                                  .elapsed = 0,
                                  .notes = {QStringLiteral("圖文選單：找真人")}};
        co_await deliver(current, std::move(outcome), event, userId, label, receivedAt, true);
        co_return;
    }
    }
}

// The identifier is taken by value because process keeps the task in EventRun and goes on, so the
// fetch may still be running long after the call.
QCoro::Task<void> MessageProcessor::ensureProfile(QString userId)
{
    KnowledgeStore &store = *m_deps.store;
    // A stored name, even an empty one, means the profile was fetched before.
    if (const auto stored = store.displayName(userId); stored && stored->has_value())
        co_return;
    LineClient *line = m_deps.line;
    if (!line)
        co_return;
    // The request runs on the client's thread; the lambda's references stay valid because this
    // frame is suspended until the result is back.
    auto profile = co_await ThreadHop::call(thread(), line->thread(), [&] { return line->profile(userId); });
    // Nothing is stored on failure, so the customer's next event finds no name and asks again.
    if (!profile)
        co_return;
    (void)store.saveProfile(userId, profile->displayName, profile->pictureUrl);
}

QCoro::Task<void> MessageProcessor::profileSettled(EventRun &current)
{
    if (!current.profile)
        co_return;
    // Moved out and cleared before the wait, so the task is awaited once. Later calls, such as the
    // one process makes after route has already settled the profile, return at once.
    QCoro::Task<void> fetch = std::move(*current.profile);
    current.profile.reset();
    co_await fetch;
}

} // namespace Ostrel
