// The answer chain: the fixed order of checks that decides the answer to one
// free-text message, before the model path takes what is left.

#include "core/processor/MessageProcessor.h"

#include "core/ai/AIEngine.h"
#include "core/text/TextTokenizer.h"
#include "core/booking/BookingConversations.h"
#include "core/booking/BookingSession.h"
#include "core/util/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

#include <QUuid>

namespace Ostrel {

namespace {

const QStringList s_myIdWords{QStringLiteral("我的id"), QStringLiteral("myid"), QStringLiteral("userid")};

// Short yes and no answers to a hand-off offer, in the order they are tested.
const QStringList s_affirmatives{
    QStringLiteral("要"),    QStringLiteral("好"),     QStringLiteral("是"),     QStringLiteral("需要"),
    QStringLiteral("好的"),  QStringLiteral("好啊"),   QStringLiteral("麻煩了"), QStringLiteral("麻煩"),
    QStringLiteral("可以"),  QStringLiteral("ok"),     QStringLiteral("yes"),    QStringLiteral("y"),
    QStringLiteral("轉接"),  QStringLiteral("請轉"),   QStringLiteral("請幫我轉"), QStringLiteral("要的"),
    QStringLiteral("對"),
};
const QStringList s_negatives{
    QStringLiteral("不用"),   QStringLiteral("不要"), QStringLiteral("不需要"), QStringLiteral("不必"),
    QStringLiteral("沒關係"), QStringLiteral("no"),   QStringLiteral("n"),      QStringLiteral("算了"),
    QStringLiteral("不用了"), QStringLiteral("先不用"), QStringLiteral("不了"),
};

// Seconds a dialogue may stay silent before the chain drops it. Ages are compared
// in milliseconds: whole seconds would keep a dialogue up to a second too long.
constexpr qint64 s_bookingSessionSeconds = 3600;
constexpr qint64 s_quoteSessionSeconds = 1800;

constexpr double s_acceptConfidence = 0.6;

// The first entry the text contains, compared without regard to case; empty
// entries are skipped.
std::optional<QString> firstContained(const QString &text, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (!entry.isEmpty() && text.contains(entry, Qt::CaseInsensitive))
            return entry;
    }
    return std::nullopt;
}

// A short answer (at most 8 characters) that is, or begins with, one of the words.
bool isShortAnswer(const QString &normalized, const QStringList &words)
{
    if (Text::graphemeCount(normalized) > 8)
        return false;
    for (const QString &word : words) {
        if (normalized.startsWith(word))
            return true;
    }
    return false;
}

QString twoDecimals(double value)
{
    // The same digits as asprintf("%.2f"), without parsing a format.
    return QString::number(value, 'f', 2);
}

} // namespace

double MessageProcessor::AnswerTurn::elapsed() const
{
    return start.msecsTo(Instant::now()) / 1000.0;
}

ProcessingOutcome MessageProcessor::AnswerTurn::outcome(ProcessingOutcome::Kind kind, std::optional<QString> replyText,
                                                        QString source, std::optional<QString> intent) const
{
    return ProcessingOutcome{
        .kind = kind,
        .replyText = std::move(replyText),
        .source = std::move(source),
        .intent = std::move(intent),
        .elapsed = elapsed(),
        .notes = notes,
    };
}

QCoro::Task<ProcessingOutcome> MessageProcessor::answer(QString question, QString userId)
{
    const QDateTime start = Instant::now();
    ProcessingOutcome outcome = co_await answerCore(question, userId);
    const AppSettings settings = currentSettings();

    // A question nothing answered may become a quote request, or get the offer of one.
    if (settings.quote.enabled && outcome.kind == ProcessingOutcome::Kind::NoAnswer && outcome.intent) {
        if (*outcome.intent == u"quote" && settings.quote.byIntent) {
            AnswerTurn turn{.question = question, .userId = userId, .start = start, .settings = settings,
                            .notes = outcome.notes};
            turn.notes.append(QStringLiteral("知識庫沒有答案，改為詢價收單"));
            outcome = co_await startQuote(turn);
        } else if (settings.quote.offerOnNoAnswer && (*outcome.intent == u"inquiry" || *outcome.intent == u"quote")) {
            outcome.replyText = outcome.replyText.value_or(QString()) + u'\n'
                                + u"需要的話，我可以先記下您的需求，請專人報價。";
            QList<QuickReply> buttons{QuickReply::make(QStringLiteral("我要詢價"), QStringLiteral("我要詢價"))};
            buttons += settings.quickRepliesFor(QStringLiteral("noAnswer")).mid(0, 11);
            outcome.quickReplies = buttons;
            outcome.notes.append(QStringLiteral("提議留下需求請專人報價"));
        }
    }

    if (outcome.quickReplies.isEmpty())
        outcome.quickReplies = settings.quickRepliesFor(enumToString(outcome.kind));

    if (outcome.kind == ProcessingOutcome::Kind::NoAnswer && userId != u"test-console")
        m_deps.store->recordGap(userId, question, outcome.lastNote());

    co_return outcome;
}

QCoro::Task<ProcessingOutcome> MessageProcessor::answerCore(QString question, QString userId)
{
    KnowledgeStore &store = *m_deps.store;
    AnswerTurn turn{
        .question = question,
        .userId = userId,
        .start = Instant::now(),
        .settings = currentSettings(),
        .normalized = TextTokenizer::normalized(question),
    };
    const ReplyRules &rules = turn.settings.rules;
    using K = ProcessingOutcome::Kind;

    // 1. The customer's own user ID, also in the middle of a dialogue.
    if (s_myIdWords.contains(turn.normalized))
        co_return turn.outcome(K::MyId, u"您的 LINE userId 是：\n" + userId, QStringLiteral("myId"));

    // 2. A booking dialogue in progress.
    if (turn.settings.booking.enabled) {
        if (auto session = store.bookingSession(userId)) {
            if (session->updatedAt.msecsTo(turn.start) > s_bookingSessionSeconds * 1000) {
                store.clearBookingSession(userId);
            } else if (const auto keyword = firstContained(question, rules.handoffKeywords)) {
                store.clearBookingSession(userId);
                turn.notes.append(u"預約中命中轉人工關鍵字「" + *keyword + u"」");
                co_return handoffOutcome(turn, std::nullopt);
            } else {
                co_return co_await continueBooking(std::move(*session), turn, false);
            }
        }
    }

    // 3. A quote dialogue in progress.
    if (turn.settings.quote.enabled) {
        if (auto quote = store.quoteSession(userId)) {
            if (quote->first.updatedAt.msecsTo(turn.start) > s_quoteSessionSeconds * 1000) {
                endQuoteDialogue(userId, turn);
            } else if (const auto keyword = firstContained(question, rules.handoffKeywords)) {
                endQuoteDialogue(userId, turn);
                turn.notes.append(u"詢價中命中轉人工關鍵字「" + *keyword + u"」");
                co_return handoffOutcome(turn, std::nullopt);
            } else {
                co_return co_await continueQuote(std::move(quote->first), quote->second, turn, false);
            }
        }
    }

    // 4. A pending offer to hand over: a short yes or no settles it, anything else withdraws it.
    if (const auto offer = store.pendingHandoffOffer(userId); offer && offer->has_value()) {
        const QString reason = **offer;
        (void)store.clearHandoffOffer(userId);
        if (isShortAnswer(turn.normalized, s_affirmatives)) {
            turn.notes.append(u"顧客同意轉人工（" + reason + u"）");
            co_return handoffOutcome(turn, std::nullopt);
        }
        if (isShortAnswer(turn.normalized, s_negatives)) {
            turn.notes.append(QStringLiteral("顧客婉拒轉人工"));
            co_return turn.outcome(K::Declined, rules.render(rules.declineMessage), QStringLiteral("declined"));
        }
    }

    // 5. Hand-off keywords.
    if (const auto keyword = firstContained(question, rules.handoffKeywords)) {
        turn.notes.append(u"命中轉人工關鍵字「" + *keyword + u"」");
        co_return handoffOutcome(turn, std::nullopt);
    }

    // 6. Forbidden topics.
    if (const auto topic = firstContained(question, rules.forbiddenTopics))
        co_return offerHandoff(turn, u"命中禁止主題「" + *topic + u"」", std::nullopt, std::nullopt);

    // 7. Quote trigger words.
    if (turn.settings.quote.enabled) {
        if (const auto keyword = turn.settings.quote.matchedKeyword(question)) {
            turn.notes.append(u"命中詢價啟動詞「" + *keyword + u"」");
            co_return co_await startQuote(turn);
        }
    }

    // 8. FAQ entries; the close ones stay as hints for the model.
    turn.faqMatches = store.matchFAQ(question, 5).valueOr({});
    if (!turn.faqMatches.isEmpty() && turn.faqMatches.first().confidence >= s_acceptConfidence) {
        const FAQMatch &best = turn.faqMatches.first();
        turn.notes.append(u"FAQ 相似度 " + twoDecimals(best.confidence) + u"（" + best.matchedQuestion + u"）");
        co_return turn.outcome(K::Faq, best.faq.answer, u"faq:" + QString::number(best.identifier()),
                               QStringLiteral("faq"));
    }

    // 9. Question-answer pairs taken from the documents.
    const QList<FAQMatch> pairs = store.matchDocumentQA(question, 3).valueOr({});
    if (!pairs.isEmpty() && pairs.first().confidence >= s_acceptConfidence) {
        const FAQMatch &best = pairs.first();
        turn.notes.append(u"文件問答相似度 " + twoDecimals(best.confidence) + u"（" + best.matchedQuestion + u"）");
        co_return turn.outcome(K::Faq, best.faq.answer, u"docqa:" + QString::number(best.identifier()),
                               QStringLiteral("faq"));
    }

    // 10. The model, when it can be used.
    AIEngine *ai = m_deps.ai;
    // Awaited in a statement of its own: g++ 12 destroys the result of a
    // conditional expression that holds a co_await twice, freeing the reason's
    // text while it is still read below.
    ModelAvailability availability = ModelAvailability::unavailable(QStringLiteral("模型目前不可用"));
    if (ai) {
        auto probe = [ai]() -> QCoro::Task<ModelAvailability> { co_return ai->availability(); };
        const ModelAvailability answered = co_await ThreadHop::call(thread(), ai->thread(), std::move(probe));
        availability = answered;
    }
    if (!availability.isAvailable()) {
        const QString text = u"模型不可用：" + availability.reason();
        log(LogLevel::Error, QStringLiteral("ai"), text);
        store.increment(QStringLiteral("error"), 1, Instant::now());
        co_await noteModelOutage(userId, text);
        turn.notes.append(text);
        // A bare booking word needs no model to be understood, and no later step
        // of the dialogue needs one either: the booking opens as it would on a
        // booking intent. (Quote trigger words opened their dialogue at step 7.)
        if (turn.settings.booking.enabled && BookingConversations::isBareBookingWord(question)) {
            turn.notes.append(QStringLiteral("開始預約收單"));
            BookingSession fresh(userId, Instant::now());
            co_return co_await continueBooking(std::move(fresh), turn, true);
        }
        co_return turn.outcome(K::NoAnswer, rules.render(rules.noAnswerMessage), QStringLiteral("noAnswer"));
    }
    m_modelUnavailableNotified = false;
    co_return co_await modelAnswer(turn);
}

QCoro::Task<void> MessageProcessor::noteModelOutage(QString userId, QString text)
{
    if (m_modelUnavailableNotified)
        co_return;
    m_modelUnavailableNotified = true;
    co_await callHandoffHandler(std::move(userId), std::move(text));
}

ProcessingOutcome MessageProcessor::handoffOutcome(AnswerTurn &turn, std::optional<QString> intent) const
{
    const ReplyRules &rules = turn.settings.rules;
    const bool offHours = isOffHours(rules, Instant::now()) && !rules.offHoursMessage.isEmpty();
    const QString text = rules.render(offHours ? rules.offHoursMessage : rules.handoffMessage);
    return turn.outcome(ProcessingOutcome::Kind::Handoff, text, QStringLiteral("handoff"), std::move(intent));
}

ProcessingOutcome MessageProcessor::handoff(AnswerTurn &turn, const QString &reason, std::optional<QString> intent) const
{
    turn.notes.append(reason);
    return handoffOutcome(turn, std::move(intent));
}

ProcessingOutcome MessageProcessor::offerHandoff(AnswerTurn &turn, const QString &reason, std::optional<QString> intent,
                                                 std::optional<QString> message) const
{
    const ReplyRules &rules = turn.settings.rules;
    turn.notes.append(reason);
    (void)m_deps.store->setHandoffOffer(turn.userId, rules.handoffOfferMinutes, reason);
    const bool complaint = intent && *intent == u"complaint";
    ProcessingOutcome outcome = turn.outcome(ProcessingOutcome::Kind::ForbiddenOffer,
                                             rules.render(message.value_or(rules.forbiddenMessage)),
                                             complaint ? QStringLiteral("complaintOffer") : QStringLiteral("forbidden"),
                                             std::move(intent));
    outcome.quickReplies = {
        QuickReply(QUuid::createUuid(), QStringLiteral("要，轉接專人"), QStringLiteral("要")),
        QuickReply(QUuid::createUuid(), QStringLiteral("不用了"), QStringLiteral("不用")),
    };
    return outcome;
}

} // namespace Ostrel
