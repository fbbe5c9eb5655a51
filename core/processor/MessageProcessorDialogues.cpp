// The booking and quote dialogues as the answer chain enters them.

#include "core/processor/MessageProcessor.h"

#include "core/ai/AIEngine.h"
#include "core/booking/BookingConversations.h"
#include "core/booking/BookingSession.h"
#include "core/foundation/EventLog.h"
#include "core/booking/EngineBookingExtractor.h"
#include "core/processor/ThreadedBookingExtractor.h"
#include "core/processor/KnowledgeBookingStore.h"
#include "core/store/KnowledgeStore.h"

namespace Ostrel {

namespace {

// Without an engine every reading fails, as it does while the model is unavailable.
class UnavailableExtractor final : public BookingExtractor
{
public:
    // Serves as the extractor when there is no engine. The dialogues call it like the others and
    // always get an error back, so they need no check for a missing engine.
    QCoro::Task<Expected<BookingExtracted, QString>> extractBooking(QString, BookingSettings, QDateTime) override
    {
        co_return unexpected(QStringLiteral("模型目前不可用"));
    }
};

} // namespace

void MessageProcessor::makeConversations()
{
    // Leaving here keeps m_conversations null. That null is what continueBooking, continueQuote
    // and startQuote test before they hand the customer to staff, so it stands for "no dialogues"
    // everywhere in this class.
    if (!m_deps.settings || !m_deps.store || !m_deps.line)
        return;
    // The store adapter and the extractor are made before the dialogues, because both are
    // dereferenced in the dependencies below.
    m_bookingStore = std::make_unique<KnowledgeBookingStore>(m_deps.store);
    if (m_deps.ai) {
        m_engineExtractor = std::make_unique<EngineBookingExtractor>(*m_deps.ai);
        // The threaded extractor is built around the engine extractor, so that one must exist
        // first. Both are kept as members.
        m_extractor = std::make_unique<ThreadedBookingExtractor>(*m_engineExtractor, m_deps.ai);
    } else {
        m_extractor = std::make_unique<UnavailableExtractor>();
    }
    m_conversations = std::make_unique<BookingConversations>(BookingConversations::Dependencies{
        .settings = *m_deps.settings,
        .store = *m_bookingStore,
        .ai = *m_extractor,
        .line = *m_deps.line,
        .log = m_deps.log ? *m_deps.log : EventLog::shared(),
        .accountName = m_deps.accountName,
    });
    // The handler captures this, so the dialogues must not call it once the processor is gone.
    m_conversations->setBookingHandler([this](Booking booking) -> QCoro::Task<void> {
        co_await callBookingHandler(std::move(booking));
    });
    m_conversations->setQuoteHandler([this](QuoteRequest request) -> QCoro::Task<void> {
        co_await callQuoteHandler(std::move(request));
    });
}

// A processor built without a LINE client or settings has no dialogues: the
// customer is handed to staff instead of being left without an answer.
QCoro::Task<ProcessingOutcome> MessageProcessor::continueBooking(BookingSession session, AnswerTurn &turn,
                                                                 bool isFirst)
{
    if (!m_conversations) {
        // The session is cleared before the hand-off because no dialogue exists that could carry
        // it on.
        m_deps.store->clearBookingSession(session.userId);
        co_return handoff(turn, QStringLiteral("預約收單交由專人處理"), std::nullopt);
    }
    co_return co_await m_conversations->continueBooking(std::move(session), turn.question, turn.userId,
                                                        turn.settings, turn.notes, turn.start, isFirst);
}

void MessageProcessor::endQuoteDialogue(const QString &userId, AnswerTurn &turn)
{
    // A failure to clear does not stop the hand-off. It is logged and noted, and the caller goes
    // on either way.
    if (const DatabaseResult cleared = m_deps.store->clearQuoteSession(userId); !cleared) {
        log(LogLevel::Error, QStringLiteral("booking"),
            tag() + QStringLiteral("詢價對話的狀態無法清除，顧客下一則訊息仍會當成詢價的回答：") + cleared.error().logText());
        turn.notes.append(QStringLiteral("詢價對話的狀態無法清除"));
    }
}

QCoro::Task<ProcessingOutcome> MessageProcessor::continueQuote(BookingSession session, qint64 requestId,
                                                               AnswerTurn &turn, bool isFirst)
{
    if (!m_conversations) {
        // The session has to be cleared here, since its next step would need the dialogues that
        // are missing.
        endQuoteDialogue(session.userId, turn);
        co_return handoff(turn, QStringLiteral("詢價收單交由專人處理"), std::nullopt);
    }
    co_return co_await m_conversations->continueQuote(std::move(session), requestId, turn.question, turn.userId,
                                                      turn.settings, turn.notes, turn.start, isFirst);
}

QCoro::Task<ProcessingOutcome> MessageProcessor::startQuote(AnswerTurn &turn)
{
    // No session is cleared in this case: the dialogue would only begin with the call below.
    if (!m_conversations)
        co_return handoff(turn, QStringLiteral("詢價收單交由專人處理"), std::nullopt);
    co_return co_await m_conversations->startQuote(turn.question, turn.userId, turn.settings, turn.notes, turn.start);
}

} // namespace Ostrel
