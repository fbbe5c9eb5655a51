// The quote turns of BookingConversations and the owners' alert about a
// submitted quote request.

#include "core/text/TextTokenizer.h"
#include "core/booking/BookingConversations.h"
#include "core/booking/BookingExtractor.h"
#include "core/booking/BookingFlow.h"
#include "core/booking/BookingTurnStore.h"
#include "core/booking/FlowTexts.h"
#include "core/booking/QuoteFlow.h"
#include "core/foundation/EventLog.h"
#include "core/settings/SettingsStore.h"
#include "core/util/Text.h"

#include <QRegularExpression>

namespace Ostrel {

namespace {

// The share of an FAQ match from which a side question is answered from it.
constexpr double sideQuestionConfidence = 0.6;

// Filler words go first and normalization second, so a message can be compared with == against a
// trigger phrase that went through the same TextTokenizer::normalized.
QString compactForm(const QString &message)
{
    return TextTokenizer::normalized(TextTokenizer::contentWords(message));
}

} // namespace

// Builds a request in memory only: it has no id and no answers and starts as Incomplete.
// startQuote saves it to obtain an id, and continueQuote falls back on it when the stored row
// cannot be read. The customer's message is cut to 200 graphemes, not code units, so the cut does
// not split a visible character.
QuoteRequest BookingConversations::newQuoteRequest(const QString &userId, const QString &message) const
{
    // One clock reading serves both timestamps, so a new request starts with them equal.
    const QDateTime created = now();
    return QuoteRequest{std::nullopt, userId, {}, QuoteRequest::Status::Incomplete, QString(),
                        Text::prefixGraphemes(message, 200), false, created, created};
}

// Returns normally even when the state could not be cleared, so the caller still finishes its turn
// and replies.
void BookingConversations::endQuoteDialogue(const QString &userId, QStringList &notes)
{
    const Expected<void, QString> cleared = m_deps.store.clearQuoteSession(userId);
    if (cleared)
        return;
    m_deps.log.error(QStringLiteral("booking"), tag() + QStringLiteral("詢價對話的狀態無法清除，顧客下一則訊息仍會當成詢價的回答：")
                                                   + cleared.error());
    notes.append(QStringLiteral("詢價對話的狀態無法清除"));
}

// The request row is written before the dialogue starts because continueQuote ties the dialogue
// state to a request id. The opening message then runs through the same turn as later ones, with
// isFirst set.
QCoro::Task<ProcessingOutcome> BookingConversations::startQuote(QString message, QString userId, AppSettings settings,
                                                                QStringList notes, QDateTime start)
{
    // The request saved next has no answers yet either, so the purge of empty quotes comes before
    // it.
    m_deps.store.purgeEmptyQuotes();
    const Expected<QuoteRequest, QString> saved = m_deps.store.saveQuote(newQuoteRequest(userId, message), true);
    // A failed write and a result without an id end the same way: the no-answer reply goes out and
    // no dialogue state is stored. Past this point the id can be dereferenced.
    if (!saved || !saved->id) {
        notes.append(QStringLiteral("詢價單建立失敗"));
        ProcessingOutcome outcome;
        outcome.kind = ProcessingOutcome::Kind::NoAnswer;
        outcome.replyText = settings.rules.render(settings.rules.noAnswerMessage);
        outcome.source = QStringLiteral("quote");
        outcome.elapsed = secondsSince(start);
        outcome.notes = std::move(notes);
        co_return outcome;
    }
    const qint64 requestId = *saved->id;
    notes.append(u"開始詢價收單 #" + QString::number(requestId));
    BookingSession fresh(userId, now());
    co_return co_await continueQuote(std::move(fresh), requestId, message, userId, std::move(settings),
                                     std::move(notes), start, true);
}

QCoro::Task<ProcessingOutcome> BookingConversations::continueQuote(BookingSession state, qint64 requestId,
                                                                   QString message, QString userId,
                                                                   AppSettings settings, QStringList notes,
                                                                   QDateTime start, bool isFirst)
{
    // A reference into the settings parameter, which lives in the coroutine frame and so stays
    // valid across each co_await below.
    const QuoteSettings &quote = settings.quote;
    // The quote questions in the form of booking settings, which lets the extractor, the evidence
    // filter and BookingFlow serve both dialogues.
    const BookingSettings flow = quote.flowSettings();
    const QString compact = compactForm(message);
    const qsizetype compactLength = Text::graphemeCount(compact);

    bool triggerOnly = false;
    // Only an opening message of at most 8 graphemes in compact form is compared. One of 9 goes to
    // the model even if it equals a configured keyword.
    if (isFirst && compactLength <= 8) {
        for (const QString &phrase : quoteTriggerOnly() + quote.keywords) {
            const QString trigger = TextTokenizer::normalized(phrase);
            // The empty check matters: a message made only of filler can have an empty compact
            // form, which would equal a blank keyword.
            if (!trigger.isEmpty() && compact == trigger) {
                triggerOnly = true;
                break;
            }
        }
    }

    ProcessingOutcome outcome;
    outcome.source = QStringLiteral("quote");
    outcome.intent = QStringLiteral("quote");

    // A question between two answers is answered from the FAQ, and the pending
    // question is asked again; the dialogue itself does not move.
    if (!isFirst && !state.awaitingConfirm && !state.choosingField && QuoteFlow::looksLikeQuestion(message)) {
        const std::optional<QList<FAQMatch>> matches = m_deps.store.matchFAQ(message, 5);
        const std::optional<BookingFlow::Step> pending = BookingFlow::asking(state, flow);
        // Only the first match is weighed: at 0.6 it is answered here, at 0.59 the message goes on
        // as an ordinary answer. The isAskField check guards pending->field, which is read for the
        // question text below.
        if (matches && !matches->isEmpty() && matches->first().confidence >= sideQuestionConfidence && pending
            && pending->isAskField()) {
            const FAQMatch &best = matches->first();
            m_deps.store.saveQuoteSession(state, requestId, now());
            notes.append(u"詢價中途的提問，先用常見問題回答（" + best.matchedQuestion + u"）");
            outcome.kind = ProcessingOutcome::Kind::QuoteStep;
            outcome.replyText = best.faq.answer + QStringLiteral("\n\n") + pending->field->question;
            outcome.source = u"faq:" + QString::number(best.identifier());
            outcome.elapsed = secondsSince(start);
            outcome.quickReplies = bookingQuickReplies(*pending, flow, now(), true, m_deps.zone);
            outcome.notes = std::move(notes);
            co_return outcome;
        }
    }

    BookingExtracted extracted;
    // In these cases the extraction stays empty and advance works from the message text itself.
    // While a confirmation is awaited, a compact form of 4 graphemes skips the model and one of 5
    // is read by it.
    const bool skipModel = triggerOnly || state.choosingField || (state.awaitingConfirm && compactLength < 5);
    if (!skipModel) {
        const BookingExtracted read = co_await extract(message, flow, QStringLiteral("詢價項目抽取失敗："), &notes);
        const std::optional<BookingFlow::Step> expected = isFirst ? std::nullopt : BookingFlow::asking(state, flow);
        extracted = read.filteredByEvidence(message, flow, expected);
        static const QRegularExpression cancelEvidence(quoteCancelEvidence());
        // filteredByEvidence passes the wish to cancel through unchanged, so it is checked here:
        // it needs matching words in the message and cannot count on the message that opens the
        // dialogue.
        extracted.wantsCancel = !isFirst && extracted.wantsCancel && cancelEvidence.match(message).hasMatch();
        // Compared after both filters, so a dropped cancel wish leads to the note just as a
        // dropped answer does.
        if (extracted != read)
            notes.append(QStringLiteral("已忽略模型自行補上的項目"));
    }

    // From here on result.session is the current state; the state parameter still holds the one
    // before this turn.
    const BookingFlow::Result result =
        BookingFlow::advance(state, message, extracted, flow, FlowTexts::quote(), isFirst, now());
    // Taken before the handler and the owners' alert are awaited, so their duration is not part of
    // the reported time.
    outcome.elapsed = secondsSince(start);

    // Loading the row keeps what the dialogue does not carry, such as the opening message. The
    // entries are then replaced as a whole from the session, so a corrected answer overwrites the
    // earlier one.
    QuoteRequest request = m_deps.store.quote(requestId).value_or(newQuoteRequest(userId, message));
    request.entries = QuoteFlow::entries(result.session, quote);

    switch (result.step.kind) {
    case BookingFlow::Step::Kind::Done: {
        request.status = QuoteRequest::Status::Pending;
        request.cancelledByCustomer = false;
        const Expected<QuoteRequest, QString> stored = m_deps.store.saveQuote(request, true);
        if (!stored || !stored->id) {
            // The request could not be stored: no confirmation and no alert for a
            // request the staff will never see. The staff take over, with the
            // answers in the hand-off; the dialogue ends here.
            endQuoteDialogue(userId, notes);
            m_deps.log.error(QStringLiteral("booking"), tag() + QStringLiteral("詢價單無法儲存，未送出確認：")
                                                           + (stored ? QString() : stored.error() + u' ')
                                                           + request.summary());
            // Must stay the last note, after any that endQuoteDialogue adds, because a hand-off
            // shows the owners the last note as its reason.
            notes.append(u"詢價單無法儲存，轉專人處理：" + request.summary());
            outcome.kind = ProcessingOutcome::Kind::Handoff;
            outcome.replyText = QStringLiteral("抱歉，系統暫時無法記錄您的詢價需求，已請專人協助，店家會再與您聯繫。");
            break;
        }
        const QuoteRequest &saved = stored.value();
        // Reached only once the request is stored. The state is cleared and the count raised
        // before the handler and the alert are awaited, so neither step depends on how those go.
        endQuoteDialogue(userId, notes);
        m_deps.store.increment(QStringLiteral("quote"), 1, now());
        notes.append(u"詢價單送出 #" + QString::number(*saved.id) + u"：" + saved.summary());
        if (m_quoteHandler)
            co_await m_quoteHandler(saved);
        if (quote.notifyLine)
            co_await notifyOwnersQuote(saved);
        outcome.kind = ProcessingOutcome::Kind::QuoteDone;
        // Rendered from the saved copy, which is known to have an id, rather than from the request
        // built above.
        outcome.replyText = QuoteFlow::render(quote.completionMessage, saved);
        outcome.quoteId = saved.id;
        break;
    }
    case BookingFlow::Step::Kind::Cancelled:
        endQuoteDialogue(userId, notes);
        // Answers already given are kept as an Incomplete request; a dialogue that ends without
        // one loses its row. With two answers and a customer who stops, the row stays with
        // cancelledByCustomer true; if the dialogue gave up instead, the flag is false.
        if (!request.entries.isEmpty()) {
            request.status = QuoteRequest::Status::Incomplete;
            request.cancelledByCustomer = !result.gaveUp;
            if (const auto kept = m_deps.store.saveQuote(request, true); !kept)
                m_deps.log.warning(QStringLiteral("booking"), tag() + QStringLiteral("未完成的詢價單無法儲存：")
                                                                 + kept.error() + u' ' + request.summary());
        } else if (request.id) {
            m_deps.store.deleteQuote(*request.id);
        }
        notes.append(result.gaveUp ? QStringLiteral("連續看不懂顧客的回答，停止詢價收單")
                                   : QStringLiteral("顧客表示先不用詢價"));
        outcome.kind = ProcessingOutcome::Kind::QuoteCancelled;
        // Only a customer whose answers were not understood is told how to reach staff; one who
        // chose to stop gets the plain reply.
        outcome.replyText = result.gaveUp ? result.reply + handoffHint(settings.rules) : result.reply;
        break;
    // Each step that neither completes nor cancels the dialogue. The row is saved on each such
    // turn with the answers so far, and both flags are reset in case the loaded row had other
    // values.
    default: {
        request.status = QuoteRequest::Status::Incomplete;
        request.cancelledByCustomer = false;
        const Expected<QuoteRequest, QString> saved = m_deps.store.saveQuote(request, true);
        // The answers live in the dialogue state as well: when only the request's
        // row could not be written, the dialogue still keeps them for the next turn.
        const std::optional<qint64> savedId = saved ? saved->id : request.id;
        // The dialogue state is stored only under a request id. If this write failed, the id of
        // the loaded row still serves.
        if (savedId)
            m_deps.store.saveQuoteSession(result.session, *savedId, now());
        notes.append(u"詢價步驟 " + result.step.label());
        const QString intro = Text::trimmedWhitespace(quote.intro);
        outcome.kind = ProcessingOutcome::Kind::QuoteStep;
        // The intro is put before the first reply only; an intro of nothing but whitespace counts
        // as none.
        outcome.replyText = isFirst && !intro.isEmpty() ? intro + u'\n' + result.reply : result.reply;
        outcome.quickReplies = bookingQuickReplies(result.step, flow, now(), true, m_deps.zone);
        outcome.quoteId = savedId;
        break;
    }
    }
    // Moved only here because the branches above still append to notes.
    outcome.notes = std::move(notes);
    co_return outcome;
}

QCoro::Task<void> BookingConversations::notifyOwnersQuote(QuoteRequest request)
{
    // Checked first so that without owners neither the name lookup nor the text is needed.
    if (AppSettings::parseUserIds(m_deps.settings.current().handoffNotifyUserIds).isEmpty())
        co_return;
    const QString customer = m_deps.store.displayName(request.userId).value_or(QStringLiteral("顧客"));
    QStringList lines;
    // With account name A and id 12 the heading is 【A・新詢價單 #12】; without an account name it is
    // 【新詢價單 #12】.
    lines.append(u"【" + (m_deps.accountName.isEmpty() ? QString() : m_deps.accountName + u"・") + u"新詢價單 #"
                 + QString::number(request.id.value_or(0)) + u"】");
    for (const Booking::Entry &entry : request.entries)
        lines.append(entry.name + u"：" + entry.value);
    lines.append(u"LINE：" + customer);
    lines.append(QString());
    lines.append(QStringLiteral("請到 LINE 官方帳號或「Vorsk」的詢價頁回覆顧客報價。"));
    // Named arguments: g++ 12 can destroy temporaries of a co_await twice.
    QString text = lines.join(u'\n');
    QString failure = tag() + QStringLiteral("詢價單通知推播失敗：");
    QList<QuickReply> noButtons;
    co_await pushToOwners(std::move(text), std::move(noButtons), std::move(failure));
}

} // namespace Ostrel
