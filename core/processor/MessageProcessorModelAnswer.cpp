// The model path of the answer chain: history, intent, the routes by intent,
// reference texts, the answer with its second try, the guard and the length cap.

#include "core/processor/MessageProcessor.h"

#include "core/ai/AIEngine.h"
#include "core/ai/HallucinationGuard.h"
#include "core/ai/Retriever.h"
#include "core/ai/TokenBudget.h"
#include "core/booking/BookingSession.h"
#include "core/line/InboundMedia.h"
#include "core/util/ThreadHop.h"
#include "core/settings/AppSettings.h"
#include "core/settings/GlobalSettingsStore.h"
#include "core/store/KnowledgeStore.h"
#include "core/util/Instant.h"
#include "core/util/Text.h"

#include <cmath>
#include <limits>

namespace Ostrel {

namespace {

const QString s_ai = QStringLiteral("ai");

// Phrases with which a short reply says it has no answer.
const QStringList s_refusalPhrases{
    QStringLiteral("不知道"),     QStringLiteral("無法提供"), QStringLiteral("沒有相關"), QStringLiteral("沒有這方面"),
    QStringLiteral("無法回答"),   QStringLiteral("不清楚"),   QStringLiteral("無法確認"), QStringLiteral("需要請專人"),
    QStringLiteral("沒有提到"),   QStringLiteral("未提供"),   QStringLiteral("無法得知"), QStringLiteral("資料中沒有"),
    QStringLiteral("沒有資料"),
};

// Counts stored rows before modelAnswer filters them, so the model often gets fewer than ten
// turns.
constexpr int s_historyLimit = 10;
constexpr int s_maxChunks = 5;
constexpr int s_maxFaqHints = 2;
// FAQ matches below this confidence are not shown to the model, not even as a hint.
constexpr double s_faqHintConfidence = 0.3;
constexpr int s_maxGreetingCharacters = 80;
constexpr int s_replyOverrun = 30;

QString twoDecimals(double value)
{
    return QString::asprintf("%.2f", value);
}

bool declines(const QString &reply)
{
    // Three forms of "no answer": an empty reply, the marker for an unknown answer, and a short
    // text with one of the phrases above.
    return reply.isEmpty() || reply.contains(QString::fromUtf16(AIEngine::unknownMarker))
        || MessageProcessor::looksLikeRefusal(reply);
}

} // namespace

bool MessageProcessor::looksLikeRefusal(const QString &text)
{
    // Only short texts count as refusals, because a long answer may use such a phrase in passing.
    // A text of 79 characters is searched for the phrases, one of 80 is not.
    if (Text::graphemeCount(text) > 79)
        return false;
    for (const QString &phrase : s_refusalPhrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

// The stages run in order, and each may end the turn. A stage that finds no usable answer adds its
// reason to the turn's notes and returns the fixed no-answer message, so the notes tell afterwards
// how far a question got.
QCoro::Task<ProcessingOutcome> MessageProcessor::modelAnswer(AnswerTurn &turn)
{
    KnowledgeStore &store = *m_deps.store;
    AIEngine *ai = m_deps.ai;
    const ReplyRules &rules = turn.settings.rules;
    const ShopProfile &shop = turn.settings.shop;
    const QuoteSettings &quote = turn.settings.quote;
    using K = ProcessingOutcome::Kind;
    const auto noAnswer = [&](const QString &intent) {
        return turn.outcome(K::NoAnswer, rules.render(rules.noAnswerMessage), QStringLiteral("noAnswer"), intent);
    };

    // 1. History: the customer's latest messages without this question and
    // without stored media.
    QList<ConversationMessage> recent = store.recentMessages(turn.userId, s_historyLimit).valueOr({});
    // The question may already be stored as the latest row. Left in, the model would read it
    // twice, once as history and once as the question. A last row with other text or another role
    // is kept.
    if (!recent.isEmpty() && recent.last().role == u"user" && recent.last().text == turn.question)
        recent.removeLast();
    QList<ChatTurn> history;
    for (const ConversationMessage &message : recent) {
        // Staff rows are left out as well, since only the user and assistant roles pass.
        if ((message.role == u"user" || message.role == u"assistant") && !InboundMedia::attachment(message.source))
            history.append(ChatTurn{message.role, message.text});
    }

    // 2. and 3. The intent.
    Intent intent = Intent::Inquiry;
    double confidence = 0;
    // Stays false when the classification fails. The switch over the intents is then skipped, and
    // the question is answered as an inquiry instead of being lost.
    bool classified = false;
    {
        // The classifier is told about quotes only when the settings use them as an intent.
        const bool quoteByIntent = quote.enabled && quote.byIntent;
        auto result = co_await ThreadHop::call(thread(), ai->thread(), [&] {
            return ai->classifyIntent(turn.question, history, rules.complaintExclusions, quoteByIntent);
        });
        if (!result) {
            const QString description = result.error().description();
            log(LogLevel::Warning, s_ai, u"意圖分類失敗：" + description + u"，改視為 inquiry");
            turn.notes.append(u"意圖分類失敗：" + description);
            // The engine still held the model for available: this message is the
            // first to meet the outage.
            if (result.error().kind() == AIError::Kind::Unavailable)
                co_await noteModelOutage(turn.userId, description);
        } else {
            classified = true;
            intent = result->intent;
            confidence = result->confidence;
            // Done before the note and the label are made, so an uncertain quote appears as an
            // inquiry in both. A confidence of 0.59 is turned into an inquiry, 0.6 stays a quote.
            if (intent == Intent::Quote && confidence < 0.6)
                intent = Intent::Inquiry;
            turn.notes.append(u"意圖 " + intentLabel(intent) + u' ' + twoDecimals(confidence));
        }
    }
    const QString label = intentLabel(intent);

    // 4. Routes by intent.
    if (classified) {
        // A case that breaks instead of returning goes on to the reference texts, and the question
        // is answered like any other while keeping its intent label.
        switch (intent) {
        case Intent::Greeting: {
            auto greeting = co_await ThreadHop::call(thread(), ai->thread(), [&] {
                return ai->generateGreeting(turn.question, rules, shop);
            });
            // The fixed greeting is the fallback. It is used when the generation fails, returns
            // nothing, or returns more than 80 characters; only the failure leaves a note.
            QString reply = rules.greetingMessage;
            if (!greeting)
                turn.notes.append(QStringLiteral("問候生成失敗，改用固定訊息"));
            else if (!greeting->isEmpty() && Text::graphemeCount(*greeting) <= s_maxGreetingCharacters)
                reply = *greeting;
            co_return turn.outcome(K::Greeting, reply, QStringLiteral("intent:greeting"), QStringLiteral("greeting"));
        }
        case Intent::Quote:
            // In any other mode a quote question goes on and gets an answer from the reference
            // texts.
            if (quote.enabled && quote.byIntent && quote.intentMode == QuoteSettings::IntentMode::Always) {
                turn.notes.append(QStringLiteral("詢價或議價，依設定一律先收單"));
                co_return co_await startQuote(turn);
            }
            break;
        case Intent::Booking:
            // A booking intent below 0.6 does not open a dialogue, and the message is answered as
            // a question.
            if (turn.settings.booking.enabled && confidence >= 0.6) {
                turn.notes.append(QStringLiteral("開始預約收單"));
                // The session is new, hence the true for isFirst. When there are no dialogues,
                // continueBooking hands the turn to staff.
                BookingSession fresh(turn.userId, Instant::now());
                co_return co_await continueBooking(std::move(fresh), turn, true);
            }
            break;
        case Intent::Complaint:
            // A weakly recognised complaint should not interrupt the answer. With the setting at
            // 0.8, a confidence of 0.75 goes on as a general question, and 0.8 itself triggers the
            // chosen action.
            if (confidence < rules.complaintConfidence) {
                turn.notes.append(u"像是客訴但把握不足（" + twoDecimals(confidence) + u" 低於 "
                                  + twoDecimals(rules.complaintConfidence) + u"），照一般問題處理");
                break;
            }
            switch (rules.complaintAction) {
            case ComplaintAction::Handoff:
                co_return handoff(turn, QStringLiteral("意圖為客訴"), QStringLiteral("complaint"));
            case ComplaintAction::Offer:
                co_return offerHandoff(turn, QStringLiteral("意圖為客訴"), QStringLiteral("complaint"),
                                       rules.complaintOfferMessage);
            case ComplaintAction::Ignore:
                turn.notes.append(QStringLiteral("意圖為客訴，依設定照一般問題處理"));
                break;
            }
            break;
        default:
            break;
        }
    }

    // 5. Reference texts.
    const double ratio = m_deps.global ? m_deps.global->current().charactersPerToken : TokenBudget::defaultCharactersPerToken;
    // The budget itself turns a ratio that is no number into its default.
    const TokenBudget budget(ratio);
    // Stays empty without a retriever or after a failed search. The FAQ hints and the shop profile
    // can still carry the answer.
    RetrievedContext retrieved;
    if (const Retriever *retriever = m_deps.retriever.get()) {
        // The passage search runs here, on the processor's thread; only the
        // embedding call goes to the model client's thread.
        const int maxCharacters = int(std::min<qint64>(budget.contextCharacters(), std::numeric_limits<int>::max()));
        // The character budget was capped at the largest int beforehand, so narrowing it from 64
        // bits cannot overflow.
        auto found = co_await retriever->retrieve(turn.question, s_maxChunks, maxCharacters);
        if (found)
            retrieved = std::move(*found);
    }
    const QList<ChunkHit> &chunks = retrieved.hits;
    QStringList contexts;
    // The passages go in before the FAQ hints. The second try below keeps the first two entries,
    // so this order decides what it sees.
    for (const ChunkHit &chunk : chunks)
        contexts.append(chunk.textForPrompt());
    int hints = 0;
    // Looks at the first two matches and not for two good ones: with confidences 0.2, 0.5 and 0.9
    // only the second is added.
    for (int i = 0; i < std::min<int>(s_maxFaqHints, turn.faqMatches.size()); ++i) {
        const FAQMatch &match = turn.faqMatches[i];
        if (match.confidence < s_faqHintConfidence)
            continue;
        contexts.append(u"常見問題：" + match.faq.question + u"\n答：" + match.faq.answer);
        ++hints;
    }
    Q_UNUSED(hints);
    // A filled-in shop profile is enough to ask the model. Only when it is empty too does the turn
    // end here without a generation.
    if (contexts.isEmpty() && shop.isEmpty()) {
        turn.notes.append(QStringLiteral("知識庫沒有相關內容"));
        co_return noAnswer(label);
    }
    QString retrievalNote = u"檢索 " + QString::number(chunks.size()) + u" 塊";
    if (!chunks.isEmpty()) {
        QStringList coverages;
        for (const ChunkHit &chunk : chunks)
            coverages.append(twoDecimals(chunk.coverage));
        // One figure for each passage in retrieval order, such as 0.82/0.61/0.40 for three
        // passages.
        retrievalNote += u"，覆蓋率 " + coverages.join(u'/');
    }
    turn.notes.append(retrievalNote);

    // 6. The answer.
    AnswerRequest request{
        .question = turn.question,
        .contexts = contexts,
        .history = history,
        .shop = shop,
        .rules = rules,
        .budget = budget,
        .customerContext = store.customerNote(turn.userId).promptText(),
        .noPricePromises = quote.enabled,
    };
    auto generated = co_await ThreadHop::call(thread(), ai->thread(), [&] { return ai->generateAnswer(request); });
    if (!generated) {
        const QString text = u"生成失敗：" + generated.error().description();
        log(LogLevel::Error, s_ai, text);
        // A failed first generation counts in the error statistics. A failed second try is treated
        // as a declining reply and does not.
        store.increment(QStringLiteral("error"), 1, Instant::now());
        if (generated.error().kind() == AIError::Kind::Unavailable)
            co_await noteModelOutage(turn.userId, generated.error().description());
        turn.notes.append(text);
        co_return noAnswer(label);
    }
    QString reply = *generated;
    // Holds the texts the current reply was written from. It has to change together with the
    // reply, because the guard checks against it.
    QStringList grounding = contexts;

    // 7. A declining reply gets one more try with the two best reference texts.
    if (declines(reply)) {
        // With two texts or fewer the second try would send the same ones again, so it is skipped.
        if (contexts.size() <= 2) {
            turn.notes.append(QStringLiteral("模型表示資料不足"));
            co_return noAnswer(label);
        }
        AnswerRequest narrower = request;
        narrower.contexts = contexts.mid(0, 2);
        // The second try also drops the history, while the question, the shop profile and the
        // rules stay the same.
        narrower.history.clear();
        auto second = co_await ThreadHop::call(thread(), ai->thread(), [&] { return ai->generateAnswer(narrower); });
        if (!second || declines(*second)) {
            turn.notes.append(QStringLiteral("第一次說資料不足，只留兩段再試一次仍然不足"));
            turn.notes.append(QStringLiteral("模型表示資料不足"));
            co_return noAnswer(label);
        }
        turn.notes.append(QStringLiteral("第一次說資料不足，只留最相關的兩段再試一次"));
        reply = *second;
        // The guard must not accept a figure from a text that was left out of the second request.
        grounding = narrower.contexts;
    }

    // 8. Numbers and addresses must come from the texts the reply was written from.
    QStringList allowed{shop.promptText(), turn.question};
    // The profile and the question are allowed sources too, so the reply may repeat the shop's
    // phone number or a date the customer wrote.
    allowed += grounding;
    const auto verdict = HallucinationGuard::check(reply, allowed);
    if (!verdict.passed()) {
        log(LogLevel::Warning, s_ai, u"防幻覺檢查未通過：" + verdict.reason());
        turn.notes.append(u"防幻覺檢查：" + verdict.reason());
        // A reply that fails the check is dropped whole and not corrected.
        co_return noAnswer(label);
    }

    // 9. Length: up to 30 characters over the setting go out whole.
    const qsizetype limit = qsizetype(rules.maxReplyCharacters) + s_replyOverrun;
    if (Text::graphemeCount(reply) > limit) {
        // The cut is made at the limit including the overrun. With a setting of 200 the limit is
        // 230: a reply of 230 characters goes out whole, and one of 231 is cut to 230, not to 200.
        // Cutting by graphemes keeps a composed emoji in one piece.
        reply = Text::prefixGraphemes(reply, limit);
        turn.notes.append(QStringLiteral("回覆過長已截斷"));
    }

    // 10. The generated answer.
    const QString source = chunks.isEmpty() ? QStringLiteral("shop") : retrieved.sourceLabel();
    co_return turn.outcome(K::Generated, reply, source, label);
}

} // namespace Ostrel
